#include "httpd/client_session.h"

#include <thread>

#include "httpd/session_id.h"
#include "util/log.h"
#include "util/text.h"

namespace korvel::httpd {
namespace {

// How much of a subject a call's log line repeats.
constexpr size_t kMaxSubjectInLog = 100;

}  // namespace

ClientSession::ClientSession(std::string id, std::string subject, mcp::HostedSession hosted,
                             std::shared_ptr<RoutingTransport> transport,
                             std::shared_ptr<workers::WorkerGroup> group)
    : id_(std::move(id)),
      subject_(std::move(subject)),
      hosted_(std::move(hosted)),
      transport_(std::move(transport)),
      group_(std::move(group)) {}

std::shared_ptr<ClientSession> ClientSession::Start(std::string id, const mcp::SessionHost& host,
                                                    boost::asio::any_io_executor executor,
                                                    std::shared_ptr<ReplayBudget> budget,
                                                    std::string subject) {
  mcp::HostedSession hosted = host.Make();
  // The record of calls names the session by a tag: the id itself is the
  // session's bearer capability and never goes in a log. The subject who
  // signed in is named as well, quoted, since the issuer chose it.
  std::string caller = id.empty() ? "" : "session " + SessionTag(id);
  if (!subject.empty()) {
    caller += (caller.empty() ? "" : ", ") + std::string("subject ") +
              text::Quote(text::Clip(subject, kMaxSubjectInLog));
  }
  if (!caller.empty()) hosted.protocol().SetCaller(std::move(caller));
  auto transport = std::make_shared<RoutingTransport>(std::move(executor), std::move(budget));
  if (auto opened = hosted.protocol().Open(transport); !opened) {
    Log("session: " + opened.error().message());
  }
  return std::shared_ptr<ClientSession>(new ClientSession(std::move(id), std::move(subject),
                                                          std::move(hosted), std::move(transport),
                                                          host.options.group));
}

ClientSession::~ClientSession() { End(); }

void ClientSession::End() {
  if (ended_) return;
  ended_ = true;
  std::shared_ptr<mcp::Session> protocol = hosted_.Take();
  transport_->Close();
  transport_->EndStream();
  transport_->AbandonExpected();
  // Letting go of the protocol session waits for its running calls to
  // return, which is never done on the network thread.
  if (group_) return group_->Release(std::move(protocol));
  std::thread([ended = std::move(protocol)]() mutable { ended.reset(); }).detach();
}

}  // namespace korvel::httpd
