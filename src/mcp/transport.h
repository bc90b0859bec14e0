// The seam between the protocol session and the wire. A transport reads
// whole JSON-RPC messages from its peer and sends whole messages back; the
// session above it knows nothing of lines, sockets or HTTP. Each message the
// session sends says what it answers, so a transport routes it without
// reading it: an answer names the channel of the request it answers, which
// the transport chose when it handed the request over. Standard input/output is the first
// implementation (stdio_transport.h), HTTP another (httpd/routing_transport.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace korvel::mcp {

// Which request waiting for its answer an answer goes to. A transport that
// carries one conversation in order (standard input/output) has one
// channel; the HTTP transport opens one for each request it hands over, so
// that two requests in flight with the same JSON-RPC id never get each
// other's answer.
using Channel = uint64_t;
inline constexpr Channel kOnlyChannel = 0;

// One message the session sends.
struct Outgoing {
  // The channel of the request this message answers; none for a
  // notification.
  std::optional<Channel> answers;
  std::string line;  // the whole JSON-RPC message
  // For a request of the server's own: the channel of the client's request
  // it is asked for.
  std::optional<Channel> during = std::nullopt;

  static Outgoing Answer(Channel channel, std::string line) {
    return {.answers = channel, .line = std::move(line)};
  }
  static Outgoing Notification(std::string line) {
    return {.answers = std::nullopt, .line = std::move(line)};
  }
  // A request of the server's own, asked while the request on channel
  // waits for its answer; it travels as notifications do, unless the
  // transport has a way of its own for it.
  static Outgoing Request(Channel during, std::string line) {
    return {.answers = std::nullopt, .line = std::move(line), .during = during};
  }
  bool is_notification() const { return !answers.has_value(); }
};

class Transport {
 public:
  // Called with each incoming message, in order, on the reading thread.
  // Returns false to stop reading.
  using MessageHandler = std::function<bool(std::string_view message)>;

  virtual ~Transport() = default;

  // Reads messages and hands each to handle until the input ends (returns
  // {}), handle returns false (returns {}), or reading fails (returns the
  // error). Call from one thread, at most once; it may block in a read for
  // as long as the peer sends nothing. A transport whose messages are
  // pushed into the session instead returns {} at once.
  virtual Result<void> Read(const MessageHandler& handle) = 0;

  // Sends one message as a whole, from any thread; messages sent from
  // several threads never interleave. before, when given, runs under the
  // transport's send lock just ahead of the message, so that a state change
  // it makes and the message appear together to every other sender. A
  // notification must never make its sender wait for the peer: the tool
  // list changes on threads that may not block. Messages sent after Close
  // are dropped without error. Fails when the peer cannot be written.
  virtual Result<void> Send(Outgoing message, const std::function<void()>& before = nullptr) = 0;

  // Whether a request of the server's own (Outgoing::Request) asked while
  // the request on channel waits reaches the client, whose answer then
  // comes as a message of its own.
  virtual bool CarriesRequests(Channel /*during*/) const { return true; }

  // Called once the session sends nothing more and is ending in order:
  // returns after what the transport still holds queued has gone out.
  virtual void Flush() {}

  // Drops every message sent from now on. Waits for a send in progress to
  // finish, for a bounded time, so that once Close returns the transport no
  // longer touches its output (unless that output was stuck past the bound).
  virtual void Close() = 0;
};

}  // namespace korvel::mcp
