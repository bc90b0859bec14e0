#include "mcp/session.h"

#include <algorithm>
#include <unordered_map>

#include "mcp/modern.h"
#include "mcp/protocol.h"
#include "util/log.h"
#include "util/text.h"

namespace korvel::mcp {
namespace {

// Runs a handler, turning its error, a missing handler and an escaping
// exception alike into the -32603 answer.
std::expected<ToolResult, RpcError> Invoke(const ServerTool& tool, const Context& ctx,
                                           const CallRequest& req) {
  if (!tool.handler) return std::unexpected(RpcError{kInternalError, "tool has no handler"});
  try {
    auto result = tool.handler(ctx, req);
    if (!result) return std::unexpected(RpcError{kInternalError, result.error()});
    return std::move(*result);
  } catch (const std::exception& e) {
    return std::unexpected(RpcError{kInternalError, e.what()});
  } catch (...) {
    return std::unexpected(RpcError{kInternalError, "unknown error"});
  }
}

// A group for one session: a thread for each upstream call it may run, one
// more for its overflow lane, and one for each local call.
std::unique_ptr<workers::WorkerGroup> OwnGroup(const ServerOptions& opts) {
  const int upstream = std::max(opts.workers, 1);
  return std::make_unique<workers::WorkerGroup>(
      workers::WorkerGroup::Options{.upstream_threads = upstream + 1,
                                    .local_threads = std::max(opts.local_workers, 1),
                                    .call_timeout = opts.call_timeout});
}

// Ends the watch of a call's deadline when the call is let go, whether it
// ran, was answered by its deadline, or was dropped from its queue.
struct WatchedCall {
  explicit WatchedCall(workers::DeadlineWatch& w) : watch(w) {}
  ~WatchedCall() { watch.Unwatch(ticket); }
  workers::DeadlineWatch& watch;
  workers::DeadlineWatch::Ticket ticket = 0;
};

// The answer to the request whose id is id.
Outgoing Answer(const std::string& id, std::string line) {
  return Outgoing::Answer(id, std::move(line));
}

// The limit as the timeout text gives it: whole seconds where it is one.
std::string LimitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

Session::Session(std::string name, std::string version, ServerOptions opts)
    : name_(std::move(name)),
      version_(std::move(version)),
      own_group_(opts.group ? nullptr : OwnGroup(opts)),
      group_(opts.group ? *opts.group : *own_group_),
      deadlines_(group_.deadlines()),
      lanes_({.upstream_workers = opts.workers,
              .upstream_queue = opts.call_queue,
              .local_workers = opts.local_workers,
              .local_queue = opts.local_queue},
             group_) {}

void Session::Shutdown() {
  stopped_.store(true);
  lanes_.Abort();
  lanes_.Join();
  if (own_group_) deadlines_.Stop();
  CloseTransport();
}

Result<void> Session::Open(std::shared_ptr<Transport> transport) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (serving_) return Fail("serve: the server is already serving");
    serving_ = true;
    if (interrupted_) return Fail("context canceled");
  }
  transport_ = std::move(transport);
  lanes_.Start([this] { MarkLanesDrained(); });
  return {};
}

void Session::ReadAll() {
  Result<void> read =
      transport_->Read([this](std::string_view line) { return HandleMessage(line); });
  std::optional<Error> error;
  if (!read) {
    error = read.error();
    if (!stopped_.load()) Log("Error reading input: " + error->message());
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    reader_done_ = true;
    read_error_ = std::move(error);
  }
  cv_.notify_all();
}

Result<void> Session::AwaitEnd() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return reader_done_ || interrupted_; });
  if (!interrupted_) {
    // The input is over: let the workers finish what is queued.
    lock.unlock();
    lanes_.Close();
    lock.lock();
    cv_.wait(lock, [&] { return lanes_drained_ || interrupted_; });
  }
  // An interrupt wins even when it comes while the input ends or the queue
  // drains: the calls it cancels would otherwise look like finished ones.
  if (interrupted_) {
    cv_.wait(lock, [&] { return interrupt_done_; });
    lock.unlock();
    // A cancelled call may still be writing its answer, or about to: once
    // the transport is closed nothing more reaches the output, so the
    // caller may release it as soon as this returns.
    CloseTransport();
    return Fail("context canceled");
  }
  std::optional<Error> read_error = read_error_;
  lock.unlock();

  stopped_.store(true);
  lanes_.Join();
  if (own_group_) deadlines_.Stop();
  if (transport_) transport_->Flush();
  CloseTransport();
  if (read_error) return Fail(*read_error);
  return {};
}

bool Session::ReaderDone() {
  std::lock_guard<std::mutex> lock(mu_);
  return reader_done_;
}

void Session::Interrupt() {
  std::vector<std::shared_ptr<Context>> running;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (interrupted_) return;
    interrupted_ = true;
    running.assign(active_.begin(), active_.end());
  }
  stopped_.store(true);
  lanes_.Abort();
  // Outside the lock: cancellation callbacks may end calls, which takes it.
  for (const auto& ctx : running) ctx->Cancel();
  {
    std::lock_guard<std::mutex> lock(mu_);
    interrupt_done_ = true;
  }
  cv_.notify_all();
}

void Session::SetTools(std::vector<ServerTool> tools) {
  tools_.Set(std::move(tools));
  NotifyListChanged();
}

void Session::AddTools(std::vector<ServerTool> tools) {
  tools_.Add(std::move(tools));
  NotifyListChanged();
}

void Session::DeleteTools(const std::vector<std::string>& names) {
  if (tools_.Delete(names) > 0) NotifyListChanged();
}

// The methods this server answers. Everything else, resources/*, prompts/*,
// logging/* and completion/* included, is a capability it does not offer.
const Session::Method* Session::FindMethod(std::string_view name) {
  static const std::unordered_map<std::string_view, Method> kMethods = {
      {"initialize", &Session::Initialize},
      {"ping", &Session::Ping},
      {"tools/list", &Session::ListTools},
      {"tools/call", &Session::SubmitCall},
  };
  auto it = kMethods.find(name);
  return it == kMethods.end() ? nullptr : &it->second;
}

// The methods of a request that names its version in _meta.
const Session::Method* Session::FindModernMethod(std::string_view name) {
  static const std::unordered_map<std::string_view, Method> kMethods = {
      {"server/discover", &Session::Discover},
      {"ping", &Session::ModernPing},
      {"tools/list", &Session::ModernListTools},
      {"tools/call", &Session::ModernCall},
  };
  auto it = kMethods.find(name);
  return it == kMethods.end() ? nullptr : &it->second;
}

bool Session::HandleMessage(std::string_view line) {
  if (stopped_.load()) return false;
  try {
    auto msg = DecodeMessage(line);
    if (msg) return HandleDecoded(*msg);
    Reply(Answer(msg.error().id, ErrorLine(msg.error().id, msg.error().error)));
  } catch (const std::exception& e) {
    Log(std::string("Error handling message: ") + e.what());
  }
  return !stopped_.load();
}

bool Session::HandleDecoded(const Message& msg) {
  if (stopped_.load()) return false;
  try {
    // Client notifications (initialized, cancelled, ...) need nothing from
    // us: a cancellation does not stop a running call. We send no
    // requests, so responses have nothing to match.
    if (msg.kind != Message::Kind::kRequest) return !stopped_.load();
    // A request that names its version in _meta is served by that version
    // alone, whatever came before on this connection; server/discover is
    // the probe that tells a client which era it talks to.
    std::optional<std::string> asked = RequestedVersion(msg.params);
    if (asked && *asked != kModernVersion) {
      Reply(Answer(msg.id, UnsupportedVersionLine(msg.id, *asked)));
      return !stopped_.load();
    }
    const bool modern = asked || msg.method == "server/discover";
    if (const Method* method = modern ? FindModernMethod(msg.method) : FindMethod(msg.method)) {
      (this->**method)(msg);
    } else {
      Reply(Answer(msg.id, ErrorLine(msg.id, {kMethodNotFound,
                                              "Method " + text::Clip(msg.method) + " not found"})));
    }
  } catch (const std::exception& e) {
    Log(std::string("Error handling message: ") + e.what());
  }
  return !stopped_.load();
}

void Session::Initialize(const Message& msg) {
  // The client counts as initialized from this request on. Changing the flag
  // under the transport's send lock keeps any notification it lets through
  // from overtaking the answer.
  const std::string version = NegotiateProtocolVersion(msg.params);
  embed_files_.store(EmbedsFiles(version));
  tool_fields_.store(ToolFieldsOf(version));
  Reply(Answer(msg.id, ResultLine(msg.id, InitializeResult(name_, version_, msg.params))),
        [this] { initialized_.store(true); });
}

void Session::Ping(const Message& msg) { Reply(Answer(msg.id, ResultLine(msg.id, "{}"))); }

void Session::Discover(const Message& msg) {
  Reply(Answer(msg.id, ResultLine(msg.id, DiscoverResult(name_, version_))));
}

void Session::ModernPing(const Message& msg) {
  Reply(Answer(msg.id, ResultLine(msg.id, ModernResult("{}", name_, version_))));
}

// The tools that change the tool list are not offered: in this era a list
// may not change as a side effect of another request.
void Session::ModernListTools(const Message& msg) {
  auto after = ListCursor(msg.params);
  if (!after) return Reply(Answer(msg.id, ErrorLine(msg.id, after.error())));
  std::string list = tools_.ListResult(*after, ToolFields::kTitled, /*stable_list=*/true);
  Reply(Answer(msg.id, ResultLine(msg.id, ModernResult(list, name_, version_, true))));
}

void Session::ModernCall(const Message& msg) { SubmitCall(msg, /*modern=*/true); }

void Session::ListTools(const Message& msg) {
  auto after = ListCursor(msg.params);
  Reply(Answer(msg.id, after ? ResultLine(msg.id, tools_.ListResult(*after, tool_fields_.load()))
                             : ErrorLine(msg.id, after.error())));
}

void Session::SubmitCall(const Message& msg, bool modern) {
  auto req = ParseCallParams(msg.params);
  if (!req) return Reply(Answer(msg.id, ErrorLine(msg.id, req.error())));
  std::shared_ptr<const ServerTool> tool = tools_.Find(req->name);
  if (!tool || (modern && tool->changes_tool_list)) {
    return Reply(Answer(msg.id, ErrorLine(msg.id, UnknownToolError(req->name))));
  }

  const bool upstream = tool->reaches_upstream;
  std::shared_ptr<Context> ctx = BeginCall();
  ctx->SetUpstreamFields(msg.upstream_fields);
  // The call's time counts from now, its time queued included: a call
  // still waiting for a worker when its limit passes is answered at once
  // and never started.
  auto turn = std::make_shared<std::atomic<bool>>(false);
  auto watched = std::make_shared<WatchedCall>(deadlines_);
  if (upstream) {
    watched->ticket =
        deadlines_.Watch(ctx, [turn, transport = transport_, answer = NeverStarted(msg.id)] {
          if (!turn->exchange(true)) (void)transport->Send(answer);
        });
  }
  workers::CallLanes::Task task = [this, id = msg.id, tool, req = std::move(*req), ctx, turn,
                                   watched, modern] {
    if (turn->exchange(true)) return EndCall(ctx);  // answered by its deadline
    RunCall(id, *tool, req, ctx, watched->ticket, modern);
  };
  using Lane = workers::CallLanes::Lane;
  using Posted = workers::CallLanes::Posted;
  Posted posted = lanes_.TryPost(upstream ? Lane::kUpstream : Lane::kLocal, task);
  if (posted == Posted::kFull) {
    Log("Tool call queue full, processing synchronously");
    // An upstream call goes to the overflow lane, so that the reader stays
    // free for the messages behind it; a local call is quick enough to run
    // here.
    if (!upstream) return task();
    posted = lanes_.Overflow(task);
  }
  // kClosed: serving is ending and the call is dropped.
  if (posted == Posted::kClosed) EndCall(ctx);
}

void Session::RunCall(const std::string& id, const ServerTool& tool, const CallRequest& req,
                      const std::shared_ptr<Context>& ctx, workers::DeadlineWatch::Ticket ticket,
                      bool modern) {
  auto result = Invoke(tool, *ctx, req);
  if (deadlines_.Unwatch(ticket)) result = TimedOut(std::move(result));
  EndCall(ctx);
  std::string line;
  if (!result) {
    line = ErrorLine(id, result.error());
  } else if (modern) {
    line = ResultLine(id, ModernResult(CallResult(*result), name_, version_));
  } else {
    line = ResultLine(id, CallResult(*result, embed_files_.load()));
  }
  if (auto sent = Send(Answer(id, std::move(line))); !sent) {
    Log("Error writing tool response: " + sent.error().message());
  }
}

Outgoing Session::NeverStarted(const std::string& id) const {
  return Answer(
      id, ResultLine(id, CallResult(ToolResult::Error(
                             "call timed out after " + LimitText(deadlines_.limit()) +
                             " (KORVEL_CALL_TIMEOUT) while it waited its turn behind other calls; "
                             "it was never sent to the API."))));
}

std::expected<ToolResult, RpcError> Session::TimedOut(
    std::expected<ToolResult, RpcError> result) const {
  // A call that still succeeded at the last moment keeps its answer; a
  // failure is the cancellation's doing and says so.
  if (result && !result->is_error) return result;
  return ToolResult::Error("call timed out after " + LimitText(deadlines_.limit()) +
                           " (KORVEL_CALL_TIMEOUT) and was aborted; the API may still have "
                           "carried it out.");
}

void Session::Reply(Outgoing message, const std::function<void()>& before) {
  if (auto sent = Send(std::move(message), before); !sent) {
    Log("Error handling message: " + sent.error().message());
  }
}

Result<void> Session::Send(Outgoing message, const std::function<void()>& before) {
  if (!transport_) return {};
  return transport_->Send(std::move(message), before);
}

void Session::NotifyListChanged() {
  if (!initialized_.load() || stopped_.load()) return;
  auto sent = Send(Outgoing::Notification(NotificationLine("notifications/tools/list_changed")));
  if (!sent) Log("Error writing notification: " + sent.error().message());
}

std::shared_ptr<Context> Session::BeginCall() {
  auto ctx = std::make_shared<Context>();
  bool cancel = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancel = interrupted_;
    if (!cancel) active_.insert(ctx);
  }
  if (cancel) ctx->Cancel();
  return ctx;
}

void Session::EndCall(const std::shared_ptr<Context>& ctx) {
  std::lock_guard<std::mutex> lock(mu_);
  active_.erase(ctx);
}

void Session::MarkLanesDrained() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    lanes_drained_ = true;
  }
  cv_.notify_all();
}

void Session::CloseTransport() {
  if (transport_) transport_->Close();
}

}  // namespace korvel::mcp
