#include "facade/facade.h"

#include "facade/catalogue.h"
#include "facade/describe.h"
#include "facade/search.h"

namespace korvel::facade {

Facade::Facade(std::shared_ptr<const dispatcher::Dispatcher> disp)
    : disp_(std::move(disp)), reg_(BuildRegistry({})) {}

std::shared_ptr<Facade> Facade::New(std::shared_ptr<const dispatcher::Dispatcher> disp) {
  return std::shared_ptr<Facade>(new Facade(std::move(disp)));
}

void Facade::Bind(mcp::ToolSink* sink) {
  std::lock_guard lock(mu_);
  sink_ = sink;
}

void Facade::Update(std::vector<specloader::ToolSpec> specs) {
  std::shared_ptr<const Registry> reg = BuildRegistry(std::move(specs));
  reg_.Store(reg);
  RefreshLoaded(*reg);
}

std::vector<std::string> Facade::Loaded() const {
  std::lock_guard lock(mu_);
  return {loaded_.begin(), loaded_.end()};
}

std::vector<mcp::ServerTool> Facade::Tools() {
  std::shared_ptr<Facade> self = shared_from_this();
  using Handler = mcp::ToolResult (*)(Facade&, const Context&, const mcp::CallRequest&);
  const Handler handlers[] = {
      [](Facade& f, const Context&, const mcp::CallRequest& req) {
        return Search(*f.registry(), req.arguments);
      },
      [](Facade& f, const Context&, const mcp::CallRequest& req) {
        return Describe(*f.registry(), req.arguments);
      },
      [](Facade& f, const Context& ctx, const mcp::CallRequest& req) {
        return f.HandleCall(ctx, req);
      },
      [](Facade& f, const Context&, const mcp::CallRequest& req) { return f.HandleLoad(req); },
      [](Facade& f, const Context&, const mcp::CallRequest& req) { return f.HandleUnload(req); },
  };
  std::vector<mcp::ServerTool> tools;
  const auto& defs = MetaToolDefinitions();
  for (size_t i = 0; i < defs.size(); ++i) {
    Handler handle = handlers[i];
    tools.push_back({defs[i], [self, handle](const Context& ctx, const mcp::CallRequest& req)
                                  -> std::expected<mcp::ToolResult, std::string> {
                       return handle(*self, ctx, req);
                     }});
  }
  return tools;
}

}  // namespace korvel::facade
