// The protocol session: everything between one client's messages and the
// tools. It answers initialize, ping, tools/list and tools/call through a
// method table, runs tool calls on worker lanes (workers/call_lanes.h), keeps the
// tool list and the initialized state, and tells an initialized client
// whenever its tool list changes. It reads and writes only through a
// Transport.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/jsonrpc.h"
#include "mcp/tool.h"
#include "mcp/tool_registry.h"
#include "mcp/transport.h"
#include "util/context.h"
#include "util/error.h"
#include "workers/call_lanes.h"
#include "workers/deadline_watch.h"
#include "workers/worker_group.h"

namespace korvel::mcp {

// Defaults are the production values.
struct ServerOptions {
  int workers = 5;          // upstream tool calls running at once (at least 1)
  size_t call_queue = 100;  // upstream tool calls waiting for a worker
  // Notifications waiting to be written, on the standard input/output a
  // Server serves.
  size_t notification_queue = 100;
  int local_workers = 2;     // calls of tools that never reach the upstream
  size_t local_queue = 100;  // such calls waiting for a worker
  // An upstream tool call running longer is cancelled and answered with a
  // tool error naming the limit; zero: no limit.
  std::chrono::milliseconds call_timeout{std::chrono::minutes(10)};
  // Threads shared with other sessions to run the calls on, and their
  // timeout watch (whose limit then replaces call_timeout); null: the
  // session runs on a group of its own of its size. The group must outlive
  // the session; the session keeps no reference, so that a session let go
  // on one of the group's threads never ends the group there.
  std::shared_ptr<workers::WorkerGroup> group = nullptr;
};

class Session : public ToolSink {
 public:
  // name and version are reported as serverInfo in the initialize answer.
  Session(std::string name, std::string version, ServerOptions opts);
  ~Session() override { Shutdown(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The tool list; safe from any thread. A change is notified to an
  // initialized client (once per call; deleting nothing notifies nothing).
  void SetTools(std::vector<ServerTool> tools);
  void AddTools(std::vector<ServerTool> tools) override;
  void DeleteTools(const std::vector<std::string>& names) override;

  // Starts serving over transport: the workers start.
  // Fails with "serve: the server is already serving" on a second call and
  // with "context canceled" after Interrupt().
  Result<void> Open(std::shared_ptr<Transport> transport);
  // Reads and handles messages until the input ends, reading fails (logged
  // as "Error reading input: %v") or serving stops. Runs on the reading
  // thread, after Open.
  void ReadAll();
  // Waits for serving to end and ends it; see Server::Serve for what it
  // returns and what is finished first.
  Result<void> AwaitEnd();
  // Handles one message pushed, decoded, by a transport that has no reading
  // thread, after Open, as ReadAll handles each message it reads: answers
  // go out through the transport, tool calls are queued for the workers.
  // Returns false once serving has stopped. Call from one thread at a time.
  bool Deliver(const Message& message) { return HandleDecoded(message); }
  // Whether ReadAll has finished, so a thread running it can be joined.
  bool ReaderDone();

  // Stops the workers (queued calls are dropped, running ones awaited) and
  // the call timeout's watch, and closes the transport. Idempotent; not
  // from a tool handler.
  void Shutdown();

  // Cancels every running call's context, drops the queued calls and stops
  // reading and writing. Thread-safe and idempotent.
  void Interrupt();

 private:
  using Method = void (Session::*)(const Message&);
  static const Method* FindMethod(std::string_view name);
  static const Method* FindModernMethod(std::string_view name);

  bool HandleMessage(std::string_view line);
  bool HandleDecoded(const Message& msg);
  void Initialize(const Message& msg);
  void Ping(const Message& msg);
  void ListTools(const Message& msg);
  void SubmitCall(const Message& msg) { SubmitCall(msg, false); }
  void SubmitCall(const Message& msg, bool modern);
  // The methods of the 2026-07-28 era (modern.h).
  void Discover(const Message& msg);
  void ModernPing(const Message& msg);
  void ModernListTools(const Message& msg);
  void ModernCall(const Message& msg);
  void RunCall(const std::string& id, const ServerTool& tool, const CallRequest& req,
               const std::shared_ptr<Context>& ctx, workers::DeadlineWatch::Ticket ticket,
               bool modern);
  // The answer to an upstream call whose limit passed before it started.
  Outgoing NeverStarted(const std::string& id) const;
  // The answer to a call whose limit passed before it returned this result.
  std::expected<ToolResult, RpcError> TimedOut(std::expected<ToolResult, RpcError> result) const;
  void Reply(Outgoing message, const std::function<void()>& before = nullptr);
  Result<void> Send(Outgoing message, const std::function<void()>& before = nullptr);
  void NotifyListChanged();
  std::shared_ptr<Context> BeginCall();
  void EndCall(const std::shared_ptr<Context>& ctx);
  void MarkLanesDrained();
  void CloseTransport();

  const std::string name_;
  const std::string version_;
  ToolRegistry tools_;
  // Set by Open before any other thread uses it; never reset.
  std::shared_ptr<Transport> transport_;
  // Null with a shared group; ahead of the lanes, whose tasks run on it.
  std::unique_ptr<workers::WorkerGroup> own_group_;
  workers::WorkerGroup& group_;        // the shared group or our own
  workers::DeadlineWatch& deadlines_;  // the group's
  workers::CallLanes lanes_;           // after the group: its workers use them
  // Set once initialize has been answered: list changes are notified from then on.
  std::atomic<bool> initialized_{false};
  // Whether the client's protocol version takes files embedded in tool
  // results; set by initialize.
  std::atomic<bool> embed_files_{true};
  // Which tool members the client's protocol version knows; set by initialize.
  std::atomic<ToolFields> tool_fields_{ToolFields::kBare};
  // Set when serving ends: nothing more is read, queued or notified.
  std::atomic<bool> stopped_{false};

  // The serving state below is guarded by mu_; cv_ tells AwaitEnd of changes.
  std::mutex mu_;
  std::condition_variable cv_;
  bool serving_ = false;
  bool reader_done_ = false;
  bool lanes_drained_ = false;
  bool interrupted_ = false;     // new calls start cancelled
  bool interrupt_done_ = false;  // every running call's context is cancelled
  std::optional<Error> read_error_;
  std::set<std::shared_ptr<Context>> active_;  // calls queued or running
};

}  // namespace korvel::mcp
