#include "metatools/toolsets.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "metatools/annotations.h"
#include "metatools/args.h"
#include "metatools/call.h"
#include "metatools/facade.h"
#include "specloader/inline_refs.h"
#include "util/log.h"
#include "util/text.h"

namespace korvel::metatools {

using catalog::Operation;
using catalog::OperationIndex;

namespace bj = boost::json;

namespace {

constexpr std::string_view kNoSink = "dynamic tool loading is not available on this server.";

std::string Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return text::Join(names, ", ");
}

// Several hosts ignore the notice that the tool list changed: the agent is
// told how to reach a loaded operation all the same.
std::string Fallback(CallTools calls) {
  return calls == CallTools::kSplit
             ? " If your tool list does not show them, call them with readOperation or "
               "writeOperation."
             : " If your tool list does not show them, call them with callOperation.";
}

std::string LoadText(const std::vector<std::string>& added, const std::vector<std::string>& already,
                     const std::vector<std::string>& unresolved, size_t total, CallTools calls) {
  std::string out;
  if (!added.empty()) {
    out = "Loaded " + std::to_string(added.size()) +
          " operation(s) as native tools: " + Sorted(added) +
          ".\nThey now appear in your tool list with full typed schemas; call them directly." +
          Fallback(calls);
  } else {
    out = "No new tools loaded.";
  }
  if (!already.empty()) out += "\nAlready loaded: " + Sorted(already) + ".";
  if (!unresolved.empty()) out += "\nUnknown (skipped): " + text::Join(unresolved, ", ") + ".";
  out += "\n";
  out += std::to_string(total);
  out += " operation(s) loaded in total. Call unloadToolset to remove them.";
  return out;
}

}  // namespace

Selection ResolveSelection(const OperationIndex& index, const bj::value& args) {
  Selection sel;
  std::unordered_set<std::string> seen;
  for (const std::string& category : ListArg(args, "categories")) {
    auto listed = index.by_tag.find(category);
    if (listed == index.by_tag.end()) {
      sel.unresolved.push_back("category:" + category);
      continue;
    }
    for (const std::string& name : listed->second) {
      if (seen.insert(name).second) sel.names.push_back(name);
    }
  }
  // An operation is named by its operation name or by the alias its
  // native tool is listed under.
  for (std::string& name : ListArg(args, "operations")) {
    const Operation* op = index.FindByNameOrAlias(name);
    if (op == nullptr) {
      sel.unresolved.push_back(std::move(name));
    } else if (seen.insert(op->spec.name).second) {
      sel.names.push_back(op->spec.name);
    }
  }
  return sel;
}

mcp::ToolResult Facade::HandleLoad(const Context&, const mcp::CallRequest& req) {
  std::shared_ptr<const OperationIndex> index = operation_index();
  if (index->names.empty()) {
    return mcp::ToolResult::Error(
        "No operations available yet \u2014 korvel-server is not reachable.");
  }
  Selection sel = ResolveSelection(*index, req.arguments);
  if (sel.names.empty()) {
    std::string text =
        "Nothing to load. Give \"categories\" and/or \"operations\" (see searchOperations).";
    if (!sel.unresolved.empty()) text += " Unknown: " + text::Join(sel.unresolved, ", ") + ".";
    return mcp::ToolResult::Error(std::move(text));
  }

  std::vector<std::string> added, already;
  size_t total;
  {
    std::lock_guard lock(mu_);
    if (sink_ == nullptr) return mcp::ToolResult::Error(std::string(kNoSink));
    std::vector<mcp::ServerTool> tools;
    for (const std::string& name : sel.names) {
      if (auto it = loaded_.find(name); it != loaded_.end()) {
        already.push_back(it->second);
        continue;
      }
      if (auto it = pinned_.find(name); it != pinned_.end()) {
        already.push_back(it->second);
        continue;
      }
      std::shared_ptr<const Operation> op = index->FindShared(name);
      loaded_.emplace(name, op->tool_name);
      added.push_back(op->tool_name);
      tools.push_back(NativeTool(std::move(op)));
    }
    if (!tools.empty()) sink_->AddTools(std::move(tools));
    total = loaded_.size();
  }
  return mcp::ToolResult::Text(
      LoadText(added, already, sel.unresolved, total, backend_->options().calls));
}

mcp::ToolResult Facade::HandleUnload(const Context&, const mcp::CallRequest& req) {
  std::shared_ptr<const OperationIndex> index = operation_index();
  const bj::value& args = req.arguments;
  std::vector<std::string> removed;
  size_t left;
  {
    std::lock_guard lock(mu_);
    if (sink_ == nullptr) return mcp::ToolResult::Error(std::string(kNoSink));
    std::set<std::string> wanted;  // operation names or tool names
    if (FlagArg(args, "all")) {
      for (const auto& [name, tool_name] : loaded_) wanted.insert(name);
    } else {
      for (const std::string& category : ListArg(args, "categories")) {
        if (auto listed = index->by_tag.find(category); listed != index->by_tag.end()) {
          wanted.insert(listed->second.begin(), listed->second.end());
        }
      }
      for (std::string& name : ListArg(args, "operations")) wanted.insert(std::move(name));
    }
    for (const std::string& name : wanted) {
      if (auto it = FindLoaded(name); it != loaded_.end()) {
        removed.push_back(it->second);
        loaded_.erase(it);
      }
    }
    std::sort(removed.begin(), removed.end());
    if (!removed.empty()) sink_->DeleteTools(removed);
    left = loaded_.size();
  }
  if (removed.empty()) {
    return mcp::ToolResult::Text(
        "Nothing to unload (none of the selected operations were loaded).");
  }
  return mcp::ToolResult::Text("Unloaded " + std::to_string(removed.size()) +
                               " operation(s): " + text::Join(removed, ", ") + ". " +
                               std::to_string(left) + " still loaded.");
}

std::map<std::string, std::string>::iterator Facade::FindLoaded(const std::string& name) {
  if (auto it = loaded_.find(name); it != loaded_.end()) return it;
  return std::find_if(loaded_.begin(), loaded_.end(),
                      [&](const auto& entry) { return entry.second == name; });
}

std::vector<mcp::ServerTool> Facade::SyncPinned(const OperationIndex& index,
                                                std::vector<std::string>& gone) {
  std::vector<mcp::ServerTool> made;
  const std::vector<std::string>& wanted = backend_->options().pinned;
  if (wanted.empty()) return made;
  bj::object args;
  bj::array names;
  for (const std::string& name : wanted) names.emplace_back(name);
  // A name is a category or an operation (or its alias): tried as both.
  args["categories"] = names;
  args["operations"] = std::move(names);
  Selection sel = ResolveSelection(index, args);
  std::map<std::string, std::string> now;
  for (const std::string& name : sel.names) {
    if (loaded_.contains(name)) continue;
    std::shared_ptr<const Operation> op = index.FindShared(name);
    now.emplace(name, op->tool_name);
    made.push_back(NativeTool(std::move(op)));
  }
  for (const auto& [name, tool_name] : pinned_) {
    if (!now.contains(name) || now[name] != tool_name) gone.push_back(tool_name);
  }
  pinned_ = std::move(now);
  return made;
}

void Facade::RefreshLoaded(const OperationIndex& index) {
  std::lock_guard lock(mu_);
  if (sink_ == nullptr) return;
  std::vector<std::string> gone;  // tools of vanished operations, and old names of renamed ones
  std::vector<mcp::ServerTool> made = SyncPinned(index, gone);
  for (auto it = loaded_.begin(); it != loaded_.end();) {
    std::shared_ptr<const Operation> op = index.FindShared(it->first);
    if (op == nullptr) {
      gone.push_back(it->second);
      it = loaded_.erase(it);
      continue;
    }
    // A new description can change an alias (a colliding operation
    // appeared, say): the tool moves to its new name.
    if (op->tool_name != it->second) gone.push_back(std::exchange(it->second, op->tool_name));
    made.push_back(NativeTool(std::move(op)));
    ++it;
  }
  // One tool's old name may be another's new one, which must stay.
  std::erase_if(gone, [&](const std::string& name) {
    return std::ranges::any_of(made, [&](const mcp::ServerTool& t) { return t.tool.name == name; });
  });
  // The sink replaces tools of the same name, so every loaded operation that
  // still exists now carries its new description, schema and spec.
  if (!made.empty()) sink_->AddTools(std::move(made));
  if (!gone.empty()) sink_->DeleteTools(gone);
}

mcp::ServerTool Facade::NativeTool(std::shared_ptr<const Operation> op) {
  // The handler keeps this operation, not an index lookup: the operation
  // is immutable, so the tool behaves the same whatever is published later,
  // until the next refresh replaces the tool.
  std::string schema = op->spec.input_schema.Text();
  if (backend_->options().inline_refs) {
    if (auto inlined = specloader::InlineReferences(schema)) {
      schema = std::move(*inlined);
    } else {
      Log("tool " + op->tool_name + ": " + inlined.error().message());
    }
  }
  mcp::Tool tool{op->tool_name, op->spec.description, std::move(schema), NativeTitle(*op),
                 NativeAnnotations(*op)};
  auto handler = [disp = disp_, op](const Context& ctx, const mcp::CallRequest& req) {
    return CoerceAndDispatch(*disp, ctx, req.credentials, *op, AsObject(req.arguments));
  };
  return {std::move(tool), std::move(handler)};
}

}  // namespace korvel::metatools
