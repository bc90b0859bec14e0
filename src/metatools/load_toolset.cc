/*
 * Defines the loadToolset row and its handler. The handler refuses when the published index holds
 * no operations. Otherwise it resolves the requested categories and operations into names and
 * loads them as the session's native tools through Toolsets. It then reports what was added, what
 * was already loaded and what was unknown, with the total. The row is flagged as changing the tool
 * list, and its description names the calling tools the options offer.
 */
#include "metatools/load_toolset.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/operation_index.h"
#include "metatools/facade.h"
#include "metatools/toolsets.h"
#include "util/text.h"

namespace korvel::metatools {

namespace {

// Takes the names by value, so sorting leaves the outcome's lists untouched; {"b","a"} gives "a,
// b".
std::string Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return text::Join(names, ", ");
}

// Several hosts ignore the notice that the tool list changed: the agent is
// told how to reach a loaded operation all the same.
std::string Fallback(CallTools calls) {
  return " If your tool list does not show them, call them with " + CallingTools(calls) + ".";
}

std::string LoadText(const LoadOutcome& loaded, const std::vector<std::string>& unresolved,
                     CallTools calls) {
  std::string out;
  // The hint is appended only when something was added, for example "Loaded 2 operation(s) as
  // native tools: a, b." followed by the direct-call line and the hint.
  if (!loaded.added.empty()) {
    out = "Loaded " + std::to_string(loaded.added.size()) +
          " operation(s) as native tools: " + Sorted(loaded.added) +
          ".\nThey now appear in your tool list with full typed schemas; call them directly." +
          Fallback(calls);
  } else {
    out = "No new tools loaded.";
  }
  if (!loaded.already.empty()) out += "\nAlready loaded: " + Sorted(loaded.already) + ".";
  // Unresolved names keep the order they were given in, unlike the added and already-loaded names,
  // which are sorted.
  if (!unresolved.empty()) out += "\nUnknown (skipped): " + text::Join(unresolved, ", ") + ".";
  out += "\n";
  out += std::to_string(loaded.total);
  out += " operation(s) loaded in total. Call unloadToolset to remove them.";
  return out;
}

mcp::ToolResult HandleLoad(Facade& facade, const Context&, const mcp::CallRequest& req) {
  std::shared_ptr<const catalog::OperationIndex> index = facade.operation_index();
  // An empty index is reported as the upstream not being reachable yet, before any selection is
  // resolved.
  if (index->names.empty()) {
    return mcp::ToolResult::Error(
        "No operations available yet \u2014 korvel-server is not reachable.");
  }
  Selection sel = ResolveSelection(*index, req.arguments);
  if (sel.names.empty()) {
    std::string text =
        "Nothing to load. Give \"categories\" and/or \"operations\" (see searchOperations).";
    // When nothing resolved, any unknown inputs are listed so the agent sees why.
    if (!sel.unresolved.empty()) text += " Unknown: " + text::Join(sel.unresolved, ", ") + ".";
    return mcp::ToolResult::Error(std::move(text));
  }
  Result<LoadOutcome> loaded = facade.toolsets().Load(*index, sel.names);
  // A failed Load, such as one made before a sink is bound, is passed on as an error with its
  // message.
  if (!loaded) return mcp::ToolResult::Error(loaded.error().message());
  return mcp::ToolResult::Text(LoadText(*loaded, sel.unresolved, facade.options().calls));
}

}  // namespace

MetaTool LoadToolsetRow(CallTools calls) {
  mcp::Tool definition{
      "loadToolset",
      "Promote operations to native MCP tools so they appear in your tool list with full "
      "typed schemas and can be called directly (instead of via " +
          CallingTools(calls) +
          "). Select whole categories and/or individual operations. Loading adds schemas to "
          "context, so load only what you need and call unloadToolset when done.",
      R"j({"type":"object","properties":{"categories":{"type":"array","items":{"type":)j"
      R"j("string"},"description":"categories to load (see searchOperations)"},"operations":)j"
      R"j({"type":"array","items":{"type":"string"},"description":"individual operation )j"
      R"j(names to load"}}})j",
      "Load operations as tools", kChangesToolList};
  // It reads the published index and changes the session's tools only.
  return {.definition = std::move(definition),
          .handle = HandleLoad,
          .reaches_upstream = false,
          .changes_tool_list = true};
}

}  // namespace korvel::metatools
