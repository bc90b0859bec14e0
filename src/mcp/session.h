// The protocol session: everything between one client's messages and the
// tools. Each request is served by the revision it belongs to (the one its
// _meta names, or the one initialize settled on; revision.h) through one
// method table; tool calls run on worker lanes (workers/call_lanes.h). It
// keeps the tool list and the handshake's revision, and tells an
// initialized client whenever its tool list changes. It reads and writes
// only through a Transport.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/jsonrpc.h"
#include "mcp/revision.h"
#include "mcp/subscriptions.h"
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
  // The listeners of subscriptions/listen, shared by every session of a
  // server; null: the method is not offered.
  std::shared_ptr<Subscriptions> subscriptions = nullptr;
};

class Session : public ToolSink {
 public:
  // name and version are reported as serverInfo in the initialize answer.
  Session(std::string name, std::string version, ServerOptions opts);
  ~Session() override { Shutdown(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Who this session's calls come from, as the record of calls names them
  // (CallerCredentials::caller). Set before serving starts.
  void SetCaller(std::string caller) { caller_ = std::move(caller); }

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
  // thread, after Open, as ReadAll handles each message it reads: its
  // answer goes out through the transport on channel, tool calls are queued
  // for the workers. Returns false once serving has stopped. Call from one
  // thread at a time.
  bool Deliver(const Message& message, Channel channel = kOnlyChannel) {
    return HandleDecoded(message, channel);
  }
  // Whether ReadAll has finished, so a thread running it can be joined.
  bool ReaderDone();

  // Stops the workers (queued calls are dropped, running ones awaited) and
  // the call timeout's watch, and closes the transport. Idempotent; not
  // from a tool handler.
  void Shutdown();

  // Cancels every running call's context, drops the queued calls and stops
  // reading and writing. Thread-safe and idempotent.
  void Interrupt();

  // Whether a request for method is answered under revision (rather than
  // with "Method … not found").
  static bool Offers(std::string_view method, const Revision& revision);

 private:
  // One request as its handler sees it: the message, the channel its
  // answer goes out on, and the revision that serves it.
  struct Request {
    const Message& msg;
    Channel channel;
    const Revision& revision;
  };
  using Handler = void (Session::*)(const Request&);
  // Asks the person to confirm one call, as the call's revision does it.
  class CallConfirmer;
  // A confirmation asked with elicitation/create, waiting for its answer.
  struct Asked;
  struct MethodRow;
  static const MethodRow* FindMethod(std::string_view name, const Revision& revision);

  bool HandleMessage(std::string_view line);
  bool HandleDecoded(const Message& msg, Channel channel);
  // The revision that serves msg: the one its _meta names, else the one
  // initialize settled on. Null after refusing a stateless request whose
  // _meta is incomplete or names a version not spoken.
  const Revision* RevisionOf(const Message& msg, Channel channel);
  void Initialize(const Request& req);
  void Ping(const Request& req);
  void Discover(const Request& req);
  void ListTools(const Request& req);
  // subscriptions/listen: a listener whose messages go out as this
  // session's notifications do, in order; it ends with the session, a
  // notifications/cancelled naming its request, or the hub's end.
  void Listen(const Request& req);
  void CancelListen(const Message& cancelled);
  // Ends this session's listeners: gracefully (their requests answered) or
  // silently, as the session ends.
  void EndListeners(bool graceful);
  void SubmitCall(const Request& req);
  void RunCall(Channel channel, const Revision& revision, const std::string& id,
               const ServerTool& tool, const CallRequest& call, const std::shared_ptr<Context>& ctx,
               workers::DeadlineWatch::Ticket ticket, CallConfirmer& confirmer);
  // Sends an elicitation/create asking message while the request on
  // channel waits, and waits for its answer: kUnavailable when the client
  // cannot be asked, kTimedOut when ctx is cancelled first, kCancelled
  // when the input ends first.
  Consent Ask(const Context& ctx, Channel channel, const std::string& message);
  // A client's answer to a request of ours.
  void Answered(const Message& response);
  // Ends the wait of every confirmation asked: no answer will come.
  void EndAsked();
  // The answer to a call whose limit passed while the person was asked.
  ToolResult NeverConfirmed() const;
  // result as the revision shapes it.
  std::string Shaped(const Revision& revision, std::string_view result,
                     bool cacheable = false) const;
  // The -32001 answer to a call that finds its lane's queue full; the first
  // of an episode is logged, and the episode's count when a call is queued
  // again.
  void Busy(const Request& req);
  void EndBusyEpisode();
  // The answer to an upstream call whose limit passed before it started.
  Outgoing NeverStarted(const std::string& id, Channel channel) const;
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
  const std::shared_ptr<Subscriptions> subscriptions_;  // may be null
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
  // The revision initialize settled on; until then, what a client that has
  // not shaken hands is served with.
  std::atomic<const Revision*> handshake_;
  // Calls refused since the call queue last had room; 0 when it has.
  std::atomic<uint64_t> refused_{0};
  // Whether the client declared at initialize that it can be asked for a
  // form (elicitation), in a revision that has it.
  std::atomic<bool> client_elicits_{false};
  // Set when serving ends: nothing more is read, queued or notified.
  std::atomic<bool> stopped_{false};
  std::string caller_;  // set before serving starts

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
  // This session's listeners by their request's id (compact JSON text).
  std::map<std::string, uint64_t> listening_;
  // Confirmations waiting for the client's answer, by their request's id
  // (compact JSON text).
  std::map<std::string, std::shared_ptr<Asked>> asked_;
  uint64_t last_asked_ = 0;
};

}  // namespace korvel::mcp
