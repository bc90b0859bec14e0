/*
 * Builds a session's facade over a backend: it attaches on creation and detaches in the
 * destructor. It also assembles the session's tool list, made of the meta-tools wrapped so that
 * each waits for the first load, followed by the pinned native tools.
 */
#include "metatools/facade.h"

#include <utility>

#include "metatools/table.h"

namespace korvel::metatools {

Facade::Facade(std::shared_ptr<Backend> backend)
    : backend_(std::move(backend)), toolsets_(backend_->dispatcher(), backend_->options()) {}

Facade::~Facade() { backend_->Detach(this); }

std::shared_ptr<Facade> Facade::New(std::shared_ptr<const dispatcher::Dispatcher> disp,
                                    FacadeOptions options) {
  return New(Backend::New(std::move(disp), std::move(options)));
}

std::shared_ptr<Facade> Facade::New(std::shared_ptr<Backend> backend) {
  // The constructor is private, so plain new is used. Attach runs only after the shared_ptr
  // exists, because the backend is handed that pointer.
  std::shared_ptr<Facade> facade(new Facade(std::move(backend)));
  facade->backend_->Attach(facade);
  return facade;
}

std::vector<mcp::ServerTool> Facade::Tools() {
  std::shared_ptr<Facade> self = shared_from_this();
  std::vector<mcp::ServerTool> tools;
  for (const MetaTool& meta : MetaTools(options().calls, options().filter.read_only)) {
    // Every meta-tool answers from the operations, so one that comes while
    // the description is first read waits for it.
    auto handler = [self, handle = meta.handle](const Context& ctx, const mcp::CallRequest& req) {
      self->backend_->WaitForFirstLoad(ctx);
      return handle(*self, ctx, req);
    };
    tools.push_back(
        {meta.definition, std::move(handler), meta.reaches_upstream, meta.changes_tool_list});
  }
  for (mcp::ServerTool& pinned : toolsets_.Pinned(*operation_index())) {
    tools.push_back(std::move(pinned));
  }
  return tools;
}

}  // namespace korvel::metatools
