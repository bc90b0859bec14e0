// The operation facade of one agent session: offers the meta-tools of the
// table (search, describe, call, load, unload) that stand in for one MCP
// tool per upstream operation, and keeps what is the session's own: its
// native tools and its failure counts. The operation index and the
// dispatcher come from the Backend that all sessions share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalog/operation_index.h"
#include "dispatcher/dispatcher.h"
#include "mcp/tool.h"
#include "metatools/backend.h"
#include "metatools/failure_counts.h"
#include "metatools/options.h"
#include "metatools/toolsets.h"
#include "specloader/tool_spec.h"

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
  void Bind(mcp::ToolSink* sink) { toolsets_.Bind(sink); }

  // Backend::Update of this facade's backend: builds and publishes an
  // operation index from specs, then every facade of the backend, this one
  // included, re-registers its loaded native tools from it and removes
  // those whose operations are gone. Called by one task at a time.
  void Update(std::vector<specloader::ToolSpec> specs) { backend_->Update(std::move(specs)); }

  // Re-registers this session's native tools from index, the one the
  // backend has just published (Toolsets::Refresh).
  void Refresh(const catalog::OperationIndex& index) { toolsets_.Refresh(index); }

  // The meta-tools of the table (MetaTools), their handlers bound to this
  // facade (they keep it alive), then the native tools of the KORVEL_TOOLS
  // operations of the published index. Handlers never return an error
  // value. From then on the pinned tools follow the published index through
  // the sink.
  std::vector<mcp::ServerTool> Tools();

  // The operation index currently published; never null.
  std::shared_ptr<const catalog::OperationIndex> operation_index() const {
    return backend_->operation_index();
  }
  const std::shared_ptr<Backend>& backend() const { return backend_; }

  // The names of the operations loaded as native tools, ascending.
  std::vector<std::string> Loaded() const { return toolsets_.Loaded(); }

  // What the meta-tools' handlers work with besides the index: the shared
  // dispatcher and options, and the session's own state.
  const dispatcher::Dispatcher& dispatcher() const { return *backend_->dispatcher(); }
  const FacadeOptions& options() const { return backend_->options(); }
  Toolsets& toolsets() { return toolsets_; }
  FailureCounts& failures() { return failures_; }

 private:
  explicit Facade(std::shared_ptr<Backend> backend);

  const std::shared_ptr<Backend> backend_;
  Toolsets toolsets_;
  FailureCounts failures_;
};

}  // namespace korvel::metatools
