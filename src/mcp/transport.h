// The seam between the protocol session and the wire. A transport reads
// whole JSON-RPC messages from its peer and sends whole messages back; the
// session above it knows nothing of lines, sockets or HTTP. Standard
// input/output is the first implementation (stdio_transport.h).
#pragma once

#include <functional>
#include <string_view>

#include "util/error.h"

namespace korvel::mcp {

class Transport {
 public:
  // Called with each incoming message, in order, on the reading thread.
  // Returns false to stop reading.
  using MessageHandler = std::function<bool(std::string_view message)>;

  virtual ~Transport() = default;

  // Reads messages and hands each to handle until the input ends (returns
  // {}), handle returns false (returns {}), or reading fails (returns the
  // error). Call from one thread, at most once; it may block in a read for
  // as long as the peer sends nothing.
  virtual Result<void> Read(const MessageHandler& handle) = 0;

  // Sends one message as a whole; messages sent from several threads never
  // interleave. before, when given, runs under the transport's send lock
  // just ahead of the message, so that a state change it makes and the
  // message appear together to every other sender. Messages sent after
  // Close are dropped without error. Fails when the peer cannot be written.
  virtual Result<void> Send(std::string_view message,
                            const std::function<void()>& before = nullptr) = 0;

  // Drops every message sent from now on. Waits for a send in progress to
  // finish, for a bounded time, so that once Close returns the transport no
  // longer touches its output (unless that output was stuck past the bound).
  virtual void Close() = 0;

  // True when Send only queues the message and never waits for the peer, so
  // that a notification may be sent from whichever thread makes it.
  virtual bool QueuesSends() const { return false; }
};

}  // namespace korvel::mcp
