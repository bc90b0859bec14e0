// The operations one session has as native MCP tools: those that
// loadToolset promoted (until unloadToolset removes them) and those that
// KORVEL_TOOLS pins, registered through the session's tool sink. Also the
// selection rules of loadToolset and unloadToolset.
#pragma once

#include <boost/json.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "catalog/operation_index.h"
#include "dispatcher/dispatcher.h"
#include "mcp/tool.h"
#include "metatools/options.h"
#include "util/error.h"

namespace korvel::metatools {

struct Selection {
  std::vector<std::string> names;       // selected operations, in order, each once
  std::vector<std::string> unresolved;  // "category:NAME" or an unknown name, in order
};

// Resolves "categories" (exact category names) and then "operations"
// (exact operation names) of args against index.
Selection ResolveSelection(const catalog::OperationIndex& index, const boost::json::value& args);

// What a load did, by tool name.
struct LoadOutcome {
  std::vector<std::string> added;    // newly registered, in the order asked
  std::vector<std::string> already;  // loaded or pinned before, in the order asked
  size_t total = 0;                  // operations loaded now
};

// What an unload did.
struct UnloadOutcome {
  std::vector<std::string> removed;  // tool names, ascending
  size_t left = 0;                   // operations still loaded
};

// Safe to use from any thread. The sink is called with the lock held, so
// that the client's tool list and the loaded set change together.
class Toolsets {
 public:
  // disp sends the native tools' requests; options say whether their
  // schemas have references inlined and which operations are pinned.
  Toolsets(std::shared_ptr<const dispatcher::Dispatcher> disp, const FacadeOptions& options);

  // Sets the sink through which native tools are added and removed (null:
  // none). sink must outlive its binding. Until one is bound, Load and
  // Unload fail and Refresh registers nothing.
  void Bind(mcp::ToolSink* sink);

  // Registers the native tool of each operation named (each of index) that
  // is neither loaded nor pinned yet. Fails, changing nothing, with "dynamic
  // tool loading is not available on this server." when no sink is bound.
  Result<LoadOutcome> Load(const catalog::OperationIndex& index,
                           const std::vector<std::string>& names);

  // Removes the loaded tools that wanted names, by operation or by tool
  // name; UnloadAll removes every loaded one. Pinned tools stay. Fail as
  // Load fails.
  Result<UnloadOutcome> Unload(const std::set<std::string>& wanted);
  Result<UnloadOutcome> UnloadAll();

  // Makes the pinned operations those of index and returns their native
  // tools, for a session's first tool list; those of the tools they replace
  // are not removed.
  std::vector<mcp::ServerTool> Pinned(const catalog::OperationIndex& index);

  // Re-registers the loaded and pinned tools from index, which replaces the
  // one they were made from: a tool whose operation is gone is removed, one
  // whose alias changed moves to its new name, and every other one is
  // registered again with the operation as index has it.
  void Refresh(const catalog::OperationIndex& index);

  // The names of the loaded operations, ascending.
  std::vector<std::string> Loaded() const;

 private:
  // Makes pinned_ the pinned operations of index and returns their native
  // tools; the names of tools no longer pinned go to gone. Needs mu_.
  std::vector<mcp::ServerTool> SyncPinned(const catalog::OperationIndex& index,
                                          std::vector<std::string>& gone);
  // The loaded entry of the operation named name, else of the loaded
  // operation whose tool is named name; loaded_.end() if none. Needs mu_.
  std::map<std::string, std::string>::iterator FindLoaded(const std::string& name);
  // Removes the loaded entries that names name (FindLoaded). Needs mu_.
  UnloadOutcome UnloadLocked(const std::set<std::string>& wanted);
  mcp::ServerTool NativeToolOf(std::shared_ptr<const catalog::Operation> op) const;

  const std::shared_ptr<const dispatcher::Dispatcher> disp_;
  const bool inline_refs_;
  const ConfirmCalls confirm_;
  const std::vector<std::string> pinned_names_;  // KORVEL_TOOLS, as configured

  mutable std::mutex mu_;
  mcp::ToolSink* sink_ = nullptr;  // guarded by mu_
  // Operation name to the name of its native tool as registered with the
  // sink (its alias, if it has one); guarded by mu_.
  std::map<std::string, std::string> loaded_;
  // The same for the pinned operations; guarded by mu_. An operation is in
  // at most one of the two.
  std::map<std::string, std::string> pinned_;
};

}  // namespace korvel::metatools
