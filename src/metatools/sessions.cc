#include "metatools/sessions.h"

#include "metatools/facade.h"

namespace korvel::metatools {
namespace {

class FacadeTools : public mcp::SessionTools {
 public:
  FacadeTools(std::shared_ptr<Backend> backend, mcp::ToolSink& sink)
      : facade_(Facade::New(std::move(backend))) {
    facade_->Bind(&sink);
  }
  std::vector<mcp::ServerTool> Tools() override { return facade_->Tools(); }
  // A new description arriving from now on changes nothing of the sink's.
  void Release() override { facade_->Bind(nullptr); }

 private:
  const std::shared_ptr<Facade> facade_;
};

}  // namespace

mcp::SessionFactory SessionsOver(std::shared_ptr<Backend> backend) {
  return [backend = std::move(backend)](mcp::ToolSink& sink) {
    return std::make_unique<FacadeTools>(backend, sink);
  };
}

}  // namespace korvel::metatools
