// The MCP server: reads JSON-RPC lines from an input stream and answers them
// on an output stream (initialize, ping, tools/list, tools/call), runs tool
// calls on a pool of workers, and tells an initialized client whenever its
// tool list changes.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/tool.h"
#include "util/error.h"

namespace korvel::mcp {

// Defaults are the production values.
struct ServerOptions {
  int workers = 5;                  // tool calls running at once (at least 1)
  size_t call_queue = 100;          // tool calls waiting for a worker
  size_t notification_queue = 100;  // notifications waiting to be written
};

class Server : public ToolSink {
 public:
  // name and version are reported as serverInfo in the initialize answer.
  Server(std::string name, std::string version, ServerOptions opts = {});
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

  // Serves JSON-RPC lines from in, writing to out; call once. Returns:
  //  - {} when in ends, after the queued calls have run and their answers
  //    are written (a last line without "\n" is dropped);
  //  - the read error when reading fails, after logging
  //    "Error reading input: %v" (queued calls are still finished);
  //  - Error("context canceled") when Interrupt() is called: every running
  //    call's Context is cancelled, queued calls are dropped, nothing more is
  //    read or written, and Serve returns without waiting for the handlers.
  // in and out must stay live until Serve returns; after an interrupt, in
  // must stay live until JoinReader() returns. Unties in from any output
  // stream (std::cin is tied to std::cout), so that only the serialised
  // writer ever flushes out.
  Result<void> Serve(std::istream& in, std::ostream& out);

  // Ends Serve as described there. Thread-safe; also effective when called
  // before Serve, which then returns at once.
  void Interrupt();
  // A callable that interrupts this server and keeps its shared state alive,
  // so a signal watcher may outlive the Server object.
  std::function<void()> InterruptHandle() const;

  // Waits for the reading thread to leave `in`. After an interrupted Serve it
  // may still be blocked in a read: end the input first, then call this
  // before destroying the stream.
  void JoinReader();

 private:
  struct Core;  // everything the reading thread touches; shared with it
  std::shared_ptr<Core> core_;
  std::thread reader_;
};

// Blocks SIGINT and SIGTERM in the calling thread and starts a detached
// thread that waits for them and interrupts server. Call first thing in main,
// before any other thread exists, so that every thread inherits the mask and
// the signals reach only the watcher.
void InterruptOnSignals(Server& server);

}  // namespace korvel::mcp
