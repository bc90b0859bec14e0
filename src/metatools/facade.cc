#include "metatools/facade.h"

#include <functional>

namespace korvel::metatools {

Facade::Facade(std::shared_ptr<Backend> backend)
    : backend_(std::move(backend)), disp_(backend_->dispatcher()) {}

Facade::~Facade() { backend_->Detach(this); }

std::shared_ptr<Facade> Facade::New(std::shared_ptr<const dispatcher::Dispatcher> disp,
                                    FacadeOptions options) {
  return New(Backend::New(std::move(disp), std::move(options)));
}

std::shared_ptr<Facade> Facade::New(std::shared_ptr<Backend> backend) {
  std::shared_ptr<Facade> facade(new Facade(std::move(backend)));
  facade->backend_->Attach(facade);
  return facade;
}

void Facade::Bind(mcp::ToolSink* sink) {
  std::lock_guard lock(mu_);
  sink_ = sink;
}

std::vector<std::string> Facade::Loaded() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, tool_name] : loaded_) names.push_back(name);
  return names;
}

std::vector<mcp::ServerTool> Facade::Tools() {
  std::shared_ptr<Facade> self = shared_from_this();
  std::vector<mcp::ServerTool> tools;
  for (const MetaTool& meta : MetaTools(backend_->options().calls)) {
    auto handler = [self, handle = meta.handle](const Context& ctx, const mcp::CallRequest& req) {
      return std::invoke(handle, *self, ctx, req);
    };
    tools.push_back(
        {meta.definition, std::move(handler), meta.reaches_upstream, meta.changes_tool_list});
  }
  std::vector<std::string> gone;
  std::lock_guard lock(mu_);
  for (mcp::ServerTool& pinned : SyncPinned(*operation_index(), gone)) {
    tools.push_back(std::move(pinned));
  }
  return tools;
}

}  // namespace korvel::metatools
