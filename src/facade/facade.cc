/*
 * Holds one session's view of the operations. New creates the facade under a shared_ptr, Update
 * publishes a rebuilt index and refreshes the loaded tools from it, and Tools binds each
 * meta-tool's handler to the facade.
 */
#include "facade/facade.h"

#include <functional>

namespace korvel::facade {

Facade::Facade(std::shared_ptr<const dispatcher::Dispatcher> disp)
    : disp_(std::move(disp)), operation_index_(BuildOperationIndex({})) {}

std::shared_ptr<Facade> Facade::New(std::shared_ptr<const dispatcher::Dispatcher> disp) {
  return std::shared_ptr<Facade>(new Facade(std::move(disp)));
}

void Facade::Bind(mcp::ToolSink* sink) {
  std::lock_guard lock(mu_);
  sink_ = sink;
}

void Facade::Update(std::vector<specloader::ToolSpec> specs) {
  std::shared_ptr<const OperationIndex> index = BuildOperationIndex(std::move(specs));
  operation_index_.Store(index);
  RefreshLoaded(*index);
}

std::vector<std::string> Facade::Loaded() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, tool_name] : loaded_) names.push_back(name);
  return names;
}

std::vector<mcp::ServerTool> Facade::Tools() {
  // shared_from_this needs the facade to be owned by a shared_ptr, which New ensures; each handler
  // keeps a copy, so the facade lives as long as any handler does.
  std::shared_ptr<Facade> self = shared_from_this();
  std::vector<mcp::ServerTool> tools;
  for (const MetaTool& meta : MetaTools()) {
    auto handler = [self, handle = meta.handle](const Context& ctx, const mcp::CallRequest& req) {
      return std::invoke(handle, *self, ctx, req);
    };
    tools.push_back({meta.definition, std::move(handler), meta.reaches_upstream});
  }
  return tools;
}

}  // namespace korvel::facade
