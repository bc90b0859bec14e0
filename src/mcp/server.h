// The MCP server: runs one protocol session (session.h), made by a session
// host or with tools set by hand, over a transport, reading on a thread of
// its own so that an interrupt ends serving even while a read blocks.
// Serving standard input and output is one call.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/session.h"
#include "mcp/session_host.h"
#include "mcp/tool.h"
#include "mcp/transport.h"
#include "util/error.h"

namespace korvel::mcp {

class Server : public ToolSink {
 public:
  // name and version are reported as serverInfo in the initialize answer.
  Server(std::string name, std::string version, ServerOptions opts = {});
  // Serves a session of host, with the tools host makes for it.
  explicit Server(const SessionHost& host);
  // Drops queued calls and waits for running ones (their handlers must
  // return once their context is cancelled). A reading thread still blocked
  // in a read after an interrupted Serve is left to finish on its own.
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Makes the tool set exactly tools; notifies an initialized client once.
  void SetTools(std::vector<ServerTool> tools);
  // ToolSink: safe from any thread, tool handlers included.
  void AddTools(std::vector<ServerTool> tools) override;
  void DeleteTools(const std::vector<std::string>& names) override;

  // Serves the messages that transport reads, answering through it; call
  // once. Returns:
  //  - {} when the input ends, after the queued calls have run and their
  //    answers are sent;
  //  - the read error when reading fails, after logging
  //    "Error reading input: %v" (queued calls are still finished);
  //  - Error("context canceled") when Interrupt() is called: every running
  //    call's Context is cancelled, queued calls are dropped, nothing more is
  //    read, and Serve returns without waiting for the handlers. The
  //    transport is closed first, so nothing is sent once Serve has returned.
  // The server keeps transport for as long as a thread may still use it.
  Result<void> Serve(std::shared_ptr<Transport> transport);
  // Serves JSON-RPC lines from in, writing to out (a StdioTransport). out
  // must stay live until Serve returns; in until Serve returns or, after an
  // interrupt, until JoinReader() returns.
  Result<void> Serve(std::istream& in, std::ostream& out);

  // Ends Serve as described there. Thread-safe; also effective when called
  // before Serve, which then returns at once.
  void Interrupt();
  // A callable that interrupts this server and keeps its session alive, so
  // a signal watcher may outlive the Server object.
  std::function<void()> InterruptHandle() const;

  // Waits for the reading thread to leave the transport. After an
  // interrupted Serve it may still be blocked in a read: end the input
  // first, then call this before destroying the stream.
  void JoinReader();

 private:
  // The session's tools, which go first; its protocol session is shared
  // with the reading thread, which may outlive this object.
  HostedSession hosted_;
  const std::shared_ptr<Session> session_;
  const size_t notification_queue_;
  std::thread reader_;
};

}  // namespace korvel::mcp
