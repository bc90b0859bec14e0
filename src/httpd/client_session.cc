#include "httpd/client_session.h"

#include <thread>

#include "util/log.h"

namespace korvel::httpd {

ClientSession::ClientSession(std::string id, std::unique_ptr<mcp::SessionTools> tools,
                             std::shared_ptr<mcp::Session> protocol,
                             std::shared_ptr<RoutingTransport> transport,
                             std::shared_ptr<workers::WorkerGroup> group)
    : id_(std::move(id)),
      tools_(std::move(tools)),
      protocol_(std::move(protocol)),
      transport_(std::move(transport)),
      group_(std::move(group)) {}

std::shared_ptr<ClientSession> ClientSession::Start(std::string id, const SessionRecipe& recipe,
                                                    boost::asio::any_io_executor executor) {
  auto protocol = std::make_shared<mcp::Session>(recipe.name, recipe.version, recipe.options);
  auto transport = std::make_shared<RoutingTransport>(std::move(executor));
  std::unique_ptr<mcp::SessionTools> tools = recipe.tools(*protocol);
  protocol->SetTools(tools->Tools());
  if (auto opened = protocol->Open(transport); !opened) {
    Log("session: " + opened.error().message());
  }
  return std::shared_ptr<ClientSession>(new ClientSession(std::move(id), std::move(tools),
                                                          std::move(protocol), std::move(transport),
                                                          recipe.options.group));
}

ClientSession::~ClientSession() { End(); }

void ClientSession::End() {
  if (ended_) return;
  ended_ = true;
  tools_->Release();
  protocol_->Interrupt();
  transport_->Close();
  transport_->EndStream();
  transport_->AbandonExpected();
  // Letting go of the protocol session waits for its running calls to
  // return, which is never done on the network thread.
  if (group_) return group_->Release(std::move(protocol_));
  std::thread([ended = std::move(protocol_)]() mutable { ended.reset(); }).detach();
}

}  // namespace korvel::httpd
