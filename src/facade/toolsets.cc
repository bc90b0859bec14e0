/*
 * Implements the tools that load and unload operations as native tools: requested category and
 * operation names are resolved against a snapshot of the operation index, and the chosen
 * operations are recorded in loaded_ and passed to sink_ as tools. loaded_ and sink_ are shared by
 * the load, unload and refresh paths and are read and changed only while mu_ is held.
 * RefreshLoaded rebuilds the loaded tools from a newly published index, and NativeTool gives each
 * tool a handler that dispatches to its own operation.
 */
#include "facade/toolsets.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "facade/args.h"
#include "facade/call.h"
#include "facade/facade.h"
#include "util/text.h"

namespace korvel::facade {

namespace bj = boost::json;

namespace {

// The reply both handlers give when no sink has been set, so no tool can be added or removed.
constexpr std::string_view kNoSink = "dynamic tool loading is not available on this server.";

// Takes the names by value, so sorting leaves the caller's order alone; for example {"b","a"}
// becomes "a, b".
std::string Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return text::Join(names, ", ");
}

// Added and already-loaded names are sorted, but unresolved names keep the order of the request.
// total is the size of loaded_ after the call; for example two added, one already loaded and a
// total of 3 gives "Loaded 2 operation(s)…", "Already loaded: z." and "3 operation(s) loaded in
// total".
std::string LoadText(const std::vector<std::string>& added, const std::vector<std::string>& already,
                     const std::vector<std::string>& unresolved, size_t total) {
  std::string out;
  if (!added.empty()) {
    out = "Loaded " + std::to_string(added.size()) +
          " operation(s) as native tools: " + Sorted(added) +
          ".\nThey now appear in your tool list with full typed schemas; call them directly.";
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

// Categories are read before operations, and seen spans both lists, so an operation named directly
// after one of its categories is selected once. Unknown entries are not deduplicated and may
// repeat.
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
  // The names are taken by non-const reference so they can be moved. seen copies a name before the
  // move on the accepting branch.
  for (std::string& name : ListArg(args, "operations")) {
    if (index.Find(name) == nullptr) {
      sel.unresolved.push_back(std::move(name));
    } else if (seen.insert(name).second) {
      sel.names.push_back(std::move(name));
    }
  }
  return sel;
}

mcp::ToolResult Facade::HandleLoad(const Context&, const mcp::CallRequest& req) {
  std::shared_ptr<const OperationIndex> index = operation_index();
  // An empty index is reported as the server being unreachable, before any arguments are read.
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
    // sink_ is tested under the lock because it is read while the lock is held.
    if (sink_ == nullptr) return mcp::ToolResult::Error(std::string(kNoSink));
    std::vector<mcp::ServerTool> tools;
    for (const std::string& name : sel.names) {
      // A name that is already loaded is only reported, so the sink never gets a second tool for
      // it.
      if (loaded_.contains(name)) {
        already.push_back(name);
        continue;
      }
      tools.push_back(NativeTool(index->FindShared(name)));
      loaded_.insert(name);
      added.push_back(name);
    }
    // All new tools go to the sink in one batch.
    if (!tools.empty()) sink_->AddTools(std::move(tools));
    total = loaded_.size();
  }
  return mcp::ToolResult::Text(LoadText(added, already, sel.unresolved, total));
}

mcp::ToolResult Facade::HandleUnload(const Context&, const mcp::CallRequest& req) {
  std::shared_ptr<const OperationIndex> index = operation_index();
  const bj::value& args = req.arguments;
  std::vector<std::string> removed;
  size_t left;
  {
    std::lock_guard lock(mu_);
    if (sink_ == nullptr) return mcp::ToolResult::Error(std::string(kNoSink));
    std::set<std::string> wanted;
    // With "all", every loaded name is taken and the lists are ignored. Otherwise unknown
    // categories are skipped silently, and unknown operation names simply match nothing in
    // loaded_.
    if (FlagArg(args, "all")) {
      wanted = loaded_;
    } else {
      for (const std::string& category : ListArg(args, "categories")) {
        if (auto listed = index->by_tag.find(category); listed != index->by_tag.end()) {
          wanted.insert(listed->second.begin(), listed->second.end());
        }
      }
      for (std::string& name : ListArg(args, "operations")) wanted.insert(std::move(name));
    }
    // wanted is a std::set, so removed comes out in sorted order.
    for (const std::string& name : wanted) {
      if (loaded_.erase(name) > 0) removed.push_back(name);
    }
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

// Loaded names missing from the new index are erased from loaded_ and deleted from the sink. Every
// other loaded name is rebuilt from the new index.
void Facade::RefreshLoaded(const OperationIndex& index) {
  std::lock_guard lock(mu_);
  if (sink_ == nullptr || loaded_.empty()) return;
  std::vector<mcp::ServerTool> made;
  std::vector<std::string> gone;
  for (auto it = loaded_.begin(); it != loaded_.end();) {
    if (std::shared_ptr<const Operation> op = index.FindShared(*it)) {
      made.push_back(NativeTool(std::move(op)));
      ++it;
    } else {
      gone.push_back(*it);
      // erase returns the next iterator, which keeps the loop valid while it removes entries.
      it = loaded_.erase(it);
    }
  }
  // The sink replaces tools of the same name, so every loaded operation that
  // still exists now carries its new description, schema and spec.
  if (!made.empty()) sink_->AddTools(std::move(made));
  if (!gone.empty()) sink_->DeleteTools(gone);
}

mcp::ServerTool Facade::NativeTool(std::shared_ptr<const Operation> op) {
  // The handler keeps this operation, not an index lookup: the operation
  // is immutable, so the tool behaves the same whatever is published later,
  // until the next refresh replaces the tool.
  mcp::Tool tool{op->spec.name, op->spec.description, op->spec.input_schema};
  // The handler holds its own copy of disp_ and of op, so it keeps working with this operation
  // without touching the Facade's state.
  auto handler = [disp = disp_, op](const Context& ctx, const mcp::CallRequest& req) {
    return CoerceAndDispatch(*disp, ctx, *op, AsObject(req.arguments));
  };
  return {std::move(tool), std::move(handler)};
}

}  // namespace korvel::facade
