// The operation facade of one agent session: offers the five meta-tools
// (search, describe, call, load, unload) that stand in for one MCP tool per
// upstream operation, and keeps what is the session's own: its loaded
// toolsets and its failure counts. The operation index and the dispatcher
// come from the Backend that all sessions share.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/operation_index.h"
#include "dispatcher/dispatcher.h"
#include "mcp/tool.h"
#include "metatools/backend.h"
#include "metatools/catalogue.h"
#include "specloader/tool_spec.h"
#include "util/context.h"

namespace korvel::metatools {

class Facade : public std::enable_shared_from_this<Facade> {
 public:
  // A facade with an empty operation index, no sink and nothing loaded. disp
  // must not be null; it is shared with every call for the facade's lifetime.
  // It has a backend of its own (a server with one session).
  static std::shared_ptr<Facade> New(std::shared_ptr<const dispatcher::Dispatcher> disp,
                                     FacadeOptions options = {});
  // A session's facade over a shared backend, attached to it until the
  // facade is destroyed. backend must not be null.
  static std::shared_ptr<Facade> New(std::shared_ptr<Backend> backend);

  ~Facade();
  Facade(const Facade&) = delete;
  Facade& operator=(const Facade&) = delete;

  // Sets the sink through which native tools are added and removed. sink
  // must outlive the facade (or a later Bind). Until it is bound, loading
  // fails and Update re-registers nothing.
  void Bind(mcp::ToolSink* sink);

  // Backend::Update of this facade's backend: builds and publishes an
  // operation index from specs, then every facade of the backend, this one
  // included, re-registers its loaded native tools from it and removes
  // those whose operations are gone. Called by one task at a time.
  void Update(std::vector<specloader::ToolSpec> specs) { backend_->Update(std::move(specs)); }

  // The meta-tools in catalogue order (see MetaTools), their handlers bound
  // to this facade (they keep it alive), then the native tools of the
  // KORVEL_TOOLS operations of the published index; the calling tools are
  // marked as reaching the upstream. Handlers never return an error value.
  // From then on the pinned tools follow the published index through the
  // sink.
  std::vector<mcp::ServerTool> Tools();

  // The operation index currently published; never null.
  std::shared_ptr<const catalog::OperationIndex> operation_index() const {
    return backend_->operation_index();
  }
  const std::shared_ptr<Backend>& backend() const { return backend_; }

  // The names of the operations loaded as native tools, ascending.
  std::vector<std::string> Loaded() const;

 private:
  explicit Facade(std::shared_ptr<Backend> backend);
  // Backend::Update calls RefreshLoaded.
  friend class Backend;

  // The meta-tool table names these handlers, one per row.
  friend std::span<const MetaTool> MetaTools(CallTools calls);
  mcp::ToolResult HandleSearch(const Context& ctx, const mcp::CallRequest& req);
  mcp::ToolResult HandleDescribe(const Context& ctx, const mcp::CallRequest& req);
  mcp::ToolResult HandleCall(const Context& ctx, const mcp::CallRequest& req);
  mcp::ToolResult HandleRead(const Context& ctx, const mcp::CallRequest& req);
  mcp::ToolResult HandleWrite(const Context& ctx, const mcp::CallRequest& req);
  // callOperation, readOperation or writeOperation (tool), which runs the
  // methods that reads_only selects (any when nullopt).
  mcp::ToolResult RunOperation(const Context& ctx, const mcp::CallRequest& req,
                               std::string_view tool, std::optional<bool> reads_only);
  mcp::ToolResult HandleLoad(const Context& ctx, const mcp::CallRequest& req);
  mcp::ToolResult HandleUnload(const Context& ctx, const mcp::CallRequest& req);

  // Counts one more failed call of name and returns text with the help
  // that the new count selects.
  mcp::ToolResult CountFailure(const std::string& name, std::string text,
                               const catalog::Operation& op);
  void Succeed(const std::string& name);
  void RefreshLoaded(const catalog::OperationIndex& index);
  // Makes pinned_ the KORVEL_TOOLS operations of index and returns their
  // native tools; the names of tools no longer pinned go to gone. Needs mu_.
  std::vector<mcp::ServerTool> SyncPinned(const catalog::OperationIndex& index,
                                          std::vector<std::string>& gone);
  // The loaded entry of the operation named name, else of the loaded
  // operation whose tool is named name; loaded_.end() if none. Needs mu_.
  std::map<std::string, std::string>::iterator FindLoaded(const std::string& name);
  // The native tool for op, named op->tool_name; its handler keeps op and
  // the dispatcher.
  mcp::ServerTool NativeTool(std::shared_ptr<const catalog::Operation> op);

  const std::shared_ptr<Backend> backend_;
  const std::shared_ptr<const dispatcher::Dispatcher> disp_;  // the backend's

  mutable std::mutex mu_;
  std::unordered_map<std::string, int> fails_;  // consecutive failed calls; guarded by mu_
  mcp::ToolSink* sink_ = nullptr;               // guarded by mu_
  // Operation name to the name of its native tool as registered with the
  // sink (its alias, if it has one); guarded by mu_.
  std::map<std::string, std::string> loaded_;
  // The same for the KORVEL_TOOLS operations; guarded by mu_. An operation
  // is in at most one of the two.
  std::map<std::string, std::string> pinned_;
};

}  // namespace korvel::metatools
