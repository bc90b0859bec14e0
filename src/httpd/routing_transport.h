// The transport under one MCP session served over HTTP. Nothing is read:
// the endpoint pushes each POSTed message into the session. What the
// session sends is routed on the network thread: an answer to the open
// POST that asked for it, a notification to the session's GET event
// stream (or held, a few at most, until one opens).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "mcp/transport.h"

namespace korvel::httpd {

class RoutingTransport : public mcp::Transport,
                         public std::enable_shared_from_this<RoutingTransport> {
 public:
  // Receives one outgoing message on the network thread.
  using Sink = std::function<void(std::string message)>;

  // Routes on executor, which must run on one thread (the network thread).
  explicit RoutingTransport(boost::asio::any_io_executor executor)
      : executor_(std::move(executor)) {}

  // Returns at once: messages are pushed, not read.
  Result<void> Read(const MessageHandler& handle) override;
  // Hands message to the network thread; never fails. Safe from any thread.
  Result<void> Send(std::string_view message,
                    const std::function<void()>& before = nullptr) override;
  void Close() override;
  bool QueuesSends() const override { return true; }

  // The rest is for the network thread only.

  // The next answer whose id is `id` (as compact JSON text) goes to sink.
  // Answers to the same id go to their sinks in the order expected.
  void Expect(const std::string& id, Sink sink);
  // Drops the expectations of id, when its POST has gone away.
  void Forget(const std::string& id);
  // Calls every expecting sink with an empty message, meaning that no
  // answer will come (the session has ended), and forgets them.
  void AbandonExpected();
  // Notifications go to sink from now on; those held so far first. end
  // is how EndStream finishes the stream. A second stream replaces the
  // first.
  void OpenStream(Sink sink, std::function<void()> end);
  // Forgets the stream without finishing it (it has gone away).
  void CloseStream();
  // Finishes the open stream, if any, and forgets it.
  void EndStream();
  bool HasStream() const { return stream_ != nullptr; }

 private:
  void Route(std::string message);

  static constexpr size_t kHeldNotifications = 16;

  const boost::asio::any_io_executor executor_;
  std::mutex mu_;  // orders Send's callers; guards closed_
  bool closed_ = false;

  // Network thread only.
  std::map<std::string, std::deque<Sink>> expected_;
  Sink stream_;
  std::function<void()> end_stream_;
  std::deque<std::string> held_;  // notifications waiting for a stream
};

}  // namespace korvel::httpd
