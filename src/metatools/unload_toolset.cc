/*
 * Implements the unloadToolset meta-tool. Its handler turns the call's arguments into a set of
 * names, or takes "all", passes that to the session's Toolsets, and reports the outcome as text,
 * while UnloadToolsetRow builds the tool's definition and schema for the table.
 */
#include "metatools/unload_toolset.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "catalog/operation_index.h"
#include "metatools/args.h"
#include "metatools/facade.h"
#include "metatools/toolsets.h"
#include "util/text.h"

namespace korvel::metatools {

namespace bj = boost::json;

namespace {

// The operations (or tools) that args selects: "categories" by exact name
// in index, and "operations" as given.
std::set<std::string> Wanted(const catalog::OperationIndex& index, const bj::value& args) {
  // Unknown categories are skipped without notice, and operation names are not checked against
  // index, since Toolsets matches them by operation name or by tool name.
  std::set<std::string> wanted;
  for (const std::string& category : ListArg(args, "categories")) {
    if (auto listed = index.by_tag.find(category); listed != index.by_tag.end()) {
      wanted.insert(listed->second.begin(), listed->second.end());
    }
  }
  for (std::string& name : ListArg(args, "operations")) wanted.insert(std::move(name));
  return wanted;
}

mcp::ToolResult HandleUnload(Facade& facade, const Context&, const mcp::CallRequest& req) {
  std::shared_ptr<const catalog::OperationIndex> index = facade.operation_index();
  const bj::value& args = req.arguments;
  // When "all" is set, categories and operations are ignored.
  Result<UnloadOutcome> unloaded = FlagArg(args, "all")
                                       ? facade.toolsets().UnloadAll()
                                       : facade.toolsets().Unload(Wanted(*index, args));
  // A failure, such as no bound sink, becomes an error result carrying the message from Toolsets.
  if (!unloaded) return mcp::ToolResult::Error(unloaded.error().message());
  if (unloaded->removed.empty()) {
    return mcp::ToolResult::Text(
        "Nothing to unload (none of the selected operations were loaded).");
  }
  // With two tools removed and three left, this reads "Unloaded 2 operation(s): ", then the joined
  // names, then ". 3 still loaded."
  return mcp::ToolResult::Text("Unloaded " + std::to_string(unloaded->removed.size()) +
                               " operation(s): " + text::Join(unloaded->removed, ", ") + ". " +
                               std::to_string(unloaded->left) + " still loaded.");
}

}  // namespace

MetaTool UnloadToolsetRow(CallTools calls) {
  // The description is built for each value of calls; CallingTools(calls) names the tool that
  // unloaded operations fall back to.
  mcp::Tool definition{
      "unloadToolset",
      "Remove previously loaded native tools, reverting those operations to " +
          CallingTools(calls) +
          "-only. Select categories and/or operations, or set \"all\" to unload "
          "everything.",
      R"j({"type":"object","properties":{"categories":{"type":"array","items":{"type":)j"
      R"j("string"},"description":"categories to unload"},"operations":{"type":"array",)j"
      R"j("items":{"type":"string"},"description":"individual operation names to unload"},)j"
      R"j("all":{"type":"boolean","description":"unload every currently loaded )j"
      R"j(operation"}}})j",
      "Unload tools", kChangesToolList};
  // It changes the session's tools only.
  return {.definition = std::move(definition),
          .handle = HandleUnload,
          .reaches_upstream = false,
          .changes_tool_list = true};
}

}  // namespace korvel::metatools
