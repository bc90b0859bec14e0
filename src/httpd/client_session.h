// One MCP session of the HTTP endpoint: a session of the server's session
// host (the same code that serves standard input and output) and the
// transport that routes what the session sends to the open HTTP responses.
#pragma once

#include <algorithm>
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "httpd/routing_transport.h"
#include "mcp/session.h"
#include "mcp/session_host.h"
#include "util/error.h"
#include "workers/worker_group.h"

namespace korvel::httpd {

class ClientSession {
 public:
  // A started session of host, whose transport routes on executor (the
  // network thread).
  // Answers kept for replay count against budget (may be null). subject:
  // who signed in to open it (empty without sign-in).
  static std::shared_ptr<ClientSession> Start(std::string id, const mcp::SessionHost& host,
                                              boost::asio::any_io_executor executor,
                                              std::shared_ptr<ReplayBudget> budget = nullptr,
                                              std::string subject = "");
  // Ends the session if End has not.
  ~ClientSession();

  const std::string& id() const { return id_; }
  // The subject of the access token that opened the session: only tokens
  // of that subject may use it. Empty without sign-in.
  const std::string& subject() const { return subject_; }
  // The protocol session; only until End.
  mcp::Session& protocol() { return hosted_.protocol(); }
  RoutingTransport& transport() { return *transport_; }

  // Cancels the running calls, drops the queued ones, stops routing and
  // finishes the event stream. The protocol session is let go on a thread
  // of the host's worker group (or, without one, on a thread of its own),
  // since that waits for its running calls to return. Network thread only.
  // The session's tools let go of it first, so a new description arriving
  // now changes nothing. Idempotent.
  void End();

  // When the session was last used: its last request, or the last answer
  // it sent, whichever came later (network thread only).
  std::chrono::steady_clock::time_point last_used() const {
    return std::max(last_used_, transport_->last_answered());
  }
  void Touch(std::chrono::steady_clock::time_point now) { last_used_ = now; }
  // Whether the session is in use now, however long ago its last request
  // came: a request awaits its answer, or its event stream is open.
  bool Busy() const { return transport_->AwaitsAnswers() || transport_->HasStream(); }

 private:
  ClientSession(std::string id, std::string subject, mcp::HostedSession hosted,
                std::shared_ptr<RoutingTransport> transport,
                std::shared_ptr<workers::WorkerGroup> group);

  const std::string id_;
  const std::string subject_;
  mcp::HostedSession hosted_;
  const std::shared_ptr<RoutingTransport> transport_;
  const std::shared_ptr<workers::WorkerGroup> group_;  // may be null
  std::chrono::steady_clock::time_point last_used_ = std::chrono::steady_clock::now();
  bool ended_ = false;
};

}  // namespace korvel::httpd
