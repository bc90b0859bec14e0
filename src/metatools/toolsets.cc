/*
 * Keeps each session's native tools in step with a bound ToolSink. ResolveSelection turns category
 * and operation names into operation names. Load and Unload change loaded_, while Pinned and
 * Refresh rebuild pinned_ from the configured names through SyncPinned. Every public method takes
 * mu_ and calls the sink while holding it, and the private helpers expect that lock to be held
 * already.
 */
#include "metatools/toolsets.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "metatools/args.h"
#include "metatools/native_tool.h"

namespace korvel::metatools {

using catalog::Operation;
using catalog::OperationIndex;

namespace bj = boost::json;

namespace {

// Load, Unload and UnloadAll return this when no sink is bound; Refresh returns quietly instead.
constexpr std::string_view kNoSink = "dynamic tool loading is not available on this server.";

}  // namespace

Selection ResolveSelection(const OperationIndex& index, const bj::value& args) {
  Selection sel;
  // seen keeps each operation once across both lists, so an operation in two categories, or named
  // both by category and directly, stays at its first place only.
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
      // The operation's own name is recorded even when an alias was given, so one operation asked
      // for by name and by alias appears once.
      sel.names.push_back(op->spec.name);
    }
  }
  return sel;
}

Toolsets::Toolsets(std::shared_ptr<const dispatcher::Dispatcher> disp, const FacadeOptions& options)
    : disp_(std::move(disp)),
      inline_refs_(options.inline_refs),
      confirm_(options.confirm),
      pinned_names_(options.pinned) {}

void Toolsets::Bind(mcp::ToolSink* sink) {
  std::lock_guard lock(mu_);
  sink_ = sink;
}

std::vector<std::string> Toolsets::Loaded() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, tool_name] : loaded_) names.push_back(name);
  return names;
}

Result<LoadOutcome> Toolsets::Load(const OperationIndex& index,
                                   const std::vector<std::string>& names) {
  LoadOutcome out;
  std::lock_guard lock(mu_);
  if (sink_ == nullptr) return Fail(std::string(kNoSink));
  std::vector<mcp::ServerTool> tools;
  for (const std::string& name : names) {
    // Each new name enters loaded_ at once, so a name that repeats in names is reported as already
    // at its second appearance.
    if (auto it = loaded_.find(name); it != loaded_.end()) {
      out.already.push_back(it->second);
      continue;
    }
    if (auto it = pinned_.find(name); it != pinned_.end()) {
      out.already.push_back(it->second);
      continue;
    }
    std::shared_ptr<const Operation> op = index.FindShared(name);
    loaded_.emplace(name, op->tool_name);
    out.added.push_back(op->tool_name);
    tools.push_back(NativeToolOf(std::move(op)));
  }
  // All new tools go to the sink in one call, after loaded_ holds them; total counts every loaded
  // operation, not only this call's.
  if (!tools.empty()) sink_->AddTools(std::move(tools));
  out.total = loaded_.size();
  return out;
}

Result<UnloadOutcome> Toolsets::Unload(const std::set<std::string>& wanted) {
  std::lock_guard lock(mu_);
  if (sink_ == nullptr) return Fail(std::string(kNoSink));
  return UnloadLocked(wanted);
}

Result<UnloadOutcome> Toolsets::UnloadAll() {
  std::lock_guard lock(mu_);
  if (sink_ == nullptr) return Fail(std::string(kNoSink));
  std::set<std::string> all;
  for (const auto& [name, tool_name] : loaded_) all.insert(name);
  return UnloadLocked(all);
}

UnloadOutcome Toolsets::UnloadLocked(const std::set<std::string>& wanted) {
  UnloadOutcome out;
  for (const std::string& name : wanted) {
    // FindLoaded accepts an operation name or a tool name; if wanted holds both for one operation,
    // the second finds nothing because the entry is already erased.
    if (auto it = FindLoaded(name); it != loaded_.end()) {
      out.removed.push_back(it->second);
      loaded_.erase(it);
    }
  }
  // wanted is ordered by the names asked for, not by tool name, so removed is sorted here.
  std::sort(out.removed.begin(), out.removed.end());
  if (!out.removed.empty()) sink_->DeleteTools(out.removed);
  out.left = loaded_.size();
  return out;
}

std::vector<mcp::ServerTool> Toolsets::Pinned(const OperationIndex& index) {
  std::vector<std::string> gone;
  std::lock_guard lock(mu_);
  // gone is discarded, so tools of operations that are no longer pinned are not removed from the
  // sink here.
  return SyncPinned(index, gone);
}

std::map<std::string, std::string>::iterator Toolsets::FindLoaded(const std::string& name) {
  // An exact operation-name hit is tried first; only then are all entries scanned by tool name, in
  // operation-name order.
  if (auto it = loaded_.find(name); it != loaded_.end()) return it;
  return std::find_if(loaded_.begin(), loaded_.end(),
                      [&](const auto& entry) { return entry.second == name; });
}

std::vector<mcp::ServerTool> Toolsets::SyncPinned(const OperationIndex& index,
                                                  std::vector<std::string>& gone) {
  std::vector<mcp::ServerTool> made;
  const std::vector<std::string>& wanted = pinned_names_;
  // With no names configured, pinned_ is left unchanged and gone gets nothing.
  if (wanted.empty()) return made;
  bj::object args;
  bj::array names;
  for (const std::string& name : wanted) names.emplace_back(name);
  // A name is a category or an operation (or its alias): tried as both.
  args["categories"] = names;
  args["operations"] = std::move(names);
  // Unresolved names are ignored; a name that is only a category also fails as an operation and
  // lands there.
  Selection sel = ResolveSelection(index, args);
  std::map<std::string, std::string> now;
  for (const std::string& name : sel.names) {
    // Operations already loaded through loadToolset stay in loaded_ and are not pinned, so each
    // operation is in at most one map.
    if (loaded_.contains(name)) continue;
    std::shared_ptr<const Operation> op = index.FindShared(name);
    now.emplace(name, op->tool_name);
    made.push_back(NativeToolOf(std::move(op)));
  }
  for (const auto& [name, tool_name] : pinned_) {
    // A previously pinned operation that is no longer selected, or whose tool name changed, has
    // its old tool name put in gone.
    if (!now.contains(name) || now[name] != tool_name) gone.push_back(tool_name);
  }
  pinned_ = std::move(now);
  return made;
}

void Toolsets::Refresh(const OperationIndex& index) {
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
    made.push_back(NativeToolOf(std::move(op)));
    ++it;
  }
  // One tool's old name may be another's new one, which must stay.
  std::erase_if(gone, [&](const std::string& name) {
    // For example, if operation A moves from tool x to y while operation B now takes x, then x is
    // dropped from gone, because deleting it after the add would remove B's new tool.
    return std::ranges::any_of(made, [&](const mcp::ServerTool& t) { return t.tool.name == name; });
  });
  // The sink replaces tools of the same name, so every loaded operation that
  // still exists now carries its new description, schema and spec.
  if (!made.empty()) sink_->AddTools(std::move(made));
  if (!gone.empty()) sink_->DeleteTools(gone);
}

mcp::ServerTool Toolsets::NativeToolOf(std::shared_ptr<const Operation> op) const {
  return NativeTool(std::move(op), disp_, inline_refs_, confirm_);
}

}  // namespace korvel::metatools
