#include "mcp/session.h"

#include <algorithm>
#include <unordered_map>

#include "mcp/confirmation.h"
#include "mcp/protocol.h"
#include "mcp/request_meta.h"
#include "mcp/revision.h"
#include "util/json_member.h"
#include "util/json_text.h"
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

// A group for one session: a thread for each upstream call it may run and
// one for each local call.
std::unique_ptr<workers::WorkerGroup> OwnGroup(const ServerOptions& opts) {
  return std::make_unique<workers::WorkerGroup>(
      workers::WorkerGroup::Options{.upstream_threads = std::max(opts.workers, 1),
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

// What a session serves a client that has not shaken hands with: the tool
// list as the oldest clients read it, files embedded in results.
constexpr Revision kBeforeHandshake{.name = "",
                                    .stateless = false,
                                    .tool_fields = ToolFields::kBare,
                                    .embeds_files = true,
                                    .primes_streams = false,
                                    .changing_tools = true};

const RpcError kBusy{kServerBusy,
                     "Server busy: too many tool calls are waiting their turn; try again shortly"};

// A listener's messages on a session's own transport, which carries one
// conversation in order (standard input/output): every one of them, its
// end included, goes out as notifications do, so that the end never
// overtakes a notice still waiting to be written. There no stream closes,
// so the end, its request's answer, is followed by the cancellation of
// that request.
class TransportStream : public ListenStream {
 public:
  TransportStream(std::shared_ptr<Transport> transport, std::string id)
      : transport_(std::move(transport)), id_(std::move(id)) {}
  void Send(std::string line) override {
    (void)transport_->Send(Outgoing::Notification(std::move(line)));
  }
  void End(std::string line) override {
    Send(std::move(line));
    Send(ListenCancelledLine(id_));
  }

 private:
  const std::shared_ptr<Transport> transport_;
  const std::string id_;
};

// A request id as compact JSON text, as Message::id spells it; nullopt for
// a value that is no id.
std::optional<std::string> IdTextOf(const boost::json::value& id) {
  std::string out;
  switch (id.kind()) {
    case boost::json::kind::string:
      json::AppendQuoted(out, id.get_string(), /*escape_html=*/false);
      return out;
    case boost::json::kind::int64:
      return std::to_string(id.get_int64());
    case boost::json::kind::uint64:
      return std::to_string(id.get_uint64());
    case boost::json::kind::double_:
      return json::FormatNumber(id.get_double());
    default:
      return std::nullopt;
  }
}

// The limit as the timeout text gives it: whole seconds where it is one.
std::string LimitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// How long a stateless call's confirmation stays good without a limit of
// its own to follow.
constexpr std::chrono::minutes kStateLifetimeWithoutLimit{10};

}  // namespace

struct Session::Asked {
  std::mutex mu;
  std::condition_variable cv;
  bool settled = false;
  std::optional<Consent> consent;  // nullopt: no answer came

  void Settle(std::optional<Consent> answer) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (settled) return;
      settled = true;
      consent = answer;
    }
    cv.notify_all();
  }
  std::optional<Consent> Wait() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return settled; });
    return consent;
  }
};

// A handshake revision asks with a request of the server's own and waits
// for the answer. The stateless revision asks in the call's answer: the
// retry brings the answer back with the signed state that ties it to the
// same call, and the call is answered with the question (or, for state
// that fails its check, with an error) instead of the handler's result.
class Session::CallConfirmer : public Confirmer {
 public:
  CallConfirmer(Session& session, Channel channel, const Revision& revision,
                const boost::json::value& params)
      : session_(session), channel_(channel), stateless_(revision.stateless) {
    if (!stateless_) return;
    if (const boost::json::value* responses = json::MemberOf(params, "inputResponses")) {
      responses_ = *responses;
    }
    if (const boost::json::value* state = json::MemberOf(params, "requestState")) state_ = *state;
    elicits_ = ElicitsForms(RequestCapabilities(params));
  }

  // The call being run, whose name and arguments the state is bound to.
  void Bind(const CallRequest& call) { call_ = &call; }

  Consent Confirm(const Context& ctx, const std::string& message) override {
    if (!stateless_) {
      Consent consent = session_.Ask(ctx, channel_, message);
      if (consent == Consent::kTimedOut) timed_out_ = true;
      return consent;
    }
    if (responses_ && !responses_->is_object()) {
      refusal_ = "Invalid params: inputResponses must be an object";
      return Consent::kPending;
    }
    if (state_ && !state_->is_string()) {
      refusal_ = "Invalid params: requestState must be a string";
      return Consent::kPending;
    }
    if (!elicits_) return Consent::kUnavailable;
    const std::string binding = call_ ? CallBinding(*call_) : "";
    if (state_) {
      if (!VerifyState(state_->get_string(), binding)) {
        refusal_ =
            "Invalid params: requestState was not issued for this call, was altered or has "
            "expired";
        return Consent::kPending;
      }
      const boost::json::value* answer =
          responses_ ? json::MemberOf(*responses_, kConfirmInput) : nullptr;
      if (std::optional<Consent> consent = answer ? ConsentOf(*answer) : std::nullopt) {
        return *consent;
      }
    }
    question_ = message;
    binding_ = binding;
    return Consent::kPending;
  }

  // The answer that replaces the handler's result, if any: the error for
  // state or answers that fail their checks, or the question.
  std::optional<std::string> Answer(const std::string& id, std::chrono::milliseconds limit) const {
    if (refusal_) return ErrorLine(id, {kInvalidParams, *refusal_});
    if (!question_) return std::nullopt;
    const auto lifetime =
        limit.count() > 0 ? limit : std::chrono::milliseconds(kStateLifetimeWithoutLimit);
    const std::string state = SignState(binding_, std::chrono::system_clock::now() + lifetime);
    return ResultLine(id,
                      InputRequiredResult(*question_, state, session_.name_, session_.version_));
  }
  bool timed_out() const { return timed_out_; }

 private:
  Session& session_;
  const Channel channel_;
  const bool stateless_;
  const CallRequest* call_ = nullptr;
  std::optional<boost::json::value> responses_;
  std::optional<boost::json::value> state_;
  bool elicits_ = false;
  bool timed_out_ = false;
  std::optional<std::string> refusal_;
  std::optional<std::string> question_;
  std::string binding_;
};

Session::Session(std::string name, std::string version, ServerOptions opts)
    : name_(std::move(name)),
      version_(std::move(version)),
      subscriptions_(opts.subscriptions),
      own_group_(opts.group ? nullptr : OwnGroup(opts)),
      group_(opts.group ? *opts.group : *own_group_),
      deadlines_(group_.deadlines()),
      lanes_({.upstream_workers = opts.workers,
              .upstream_queue = opts.call_queue,
              .local_workers = opts.local_workers,
              .local_queue = opts.local_queue},
             group_) {
  handshake_.store(&kBeforeHandshake);
}

void Session::Shutdown() {
  stopped_.store(true);
  EndListeners(/*graceful=*/false);
  EndAsked();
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
  EndAsked();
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
  // Serving ends in order: the listeners are told, ahead of the
  // notifications still queued going out.
  EndListeners(/*graceful=*/true);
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
  EndListeners(/*graceful=*/false);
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

// The methods this server answers, each with the revisions it is offered
// in. Everything else, resources/*, prompts/*, logging/* and completion/*
// included, is a capability it does not offer. The stateless revision has
// no handshake and no ping.
struct Session::MethodRow {
  enum Offered { kHandshake = 1, kStateless = 2, kBoth = 3 };
  std::string_view name;
  Offered offered;
  Handler handler;
};

const Session::MethodRow* Session::FindMethod(std::string_view name, const Revision& revision) {
  static constexpr MethodRow kMethods[] = {
      {"initialize", MethodRow::kHandshake, &Session::Initialize},
      {"server/discover", MethodRow::kStateless, &Session::Discover},
      {"ping", MethodRow::kHandshake, &Session::Ping},
      {"tools/list", MethodRow::kBoth, &Session::ListTools},
      {"tools/call", MethodRow::kBoth, &Session::SubmitCall},
      {"subscriptions/listen", MethodRow::kStateless, &Session::Listen},
  };
  const int era = revision.stateless ? MethodRow::kStateless : MethodRow::kHandshake;
  for (const MethodRow& row : kMethods) {
    if (row.name == name && (row.offered & era)) return &row;
  }
  return nullptr;
}

bool Session::Offers(std::string_view method, const Revision& revision) {
  return FindMethod(method, revision) != nullptr;
}

bool Session::HandleMessage(std::string_view line) {
  if (stopped_.load()) return false;
  try {
    auto msg = DecodeMessage(line);
    if (msg) return HandleDecoded(*msg, kOnlyChannel);
    Reply(Outgoing::Answer(kOnlyChannel, ErrorLine(msg.error().id, msg.error().error)));
  } catch (const std::exception& e) {
    Log(std::string("Error handling message: ") + e.what());
  }
  return !stopped_.load();
}

bool Session::HandleDecoded(const Message& msg, Channel channel) {
  if (stopped_.load()) return false;
  try {
    // Client notifications (initialized, cancelled, ...) need nothing from
    // us but a listener's end: a cancellation does not stop a running
    // call. A response answers a confirmation we asked for, if any.
    if (msg.kind == Message::Kind::kNotification && msg.method == "notifications/cancelled") {
      CancelListen(msg);
    }
    if (msg.kind == Message::Kind::kResponse) Answered(msg);
    if (msg.kind != Message::Kind::kRequest) return !stopped_.load();
    const Revision* revision = RevisionOf(msg, channel);
    if (!revision) return !stopped_.load();
    if (const MethodRow* row = FindMethod(msg.method, *revision)) {
      (this->*row->handler)(Request{msg, channel, *revision});
    } else {
      Reply(Outgoing::Answer(
          channel,
          ErrorLine(msg.id, {kMethodNotFound, "Method " + text::Clip(msg.method) + " not found"})));
    }
  } catch (const std::exception& e) {
    Log(std::string("Error handling message: ") + e.what());
  }
  return !stopped_.load();
}

// A request of the stateless era is served by the version its _meta names
// alone, whatever came before on this connection, and only when its _meta
// carries what every such request must; any other request is served by the
// revision initialize settled on.
const Revision* Session::RevisionOf(const Message& msg, Channel channel) {
  if (!NamesStatelessEra(msg)) return handshake_.load();
  auto served = StatelessRevision(msg);
  if (!served) {
    Reply(Outgoing::Answer(channel, std::move(served.error().line)));
    return nullptr;
  }
  return *served;
}

void Session::Initialize(const Request& req) {
  // The client counts as initialized from this request on. Changing the flag
  // under the transport's send lock keeps any notification it lets through
  // from overtaking the answer.
  const Revision& revision = Negotiate(req.msg.params);
  handshake_.store(&revision);
  // Elicitation came with 2025-06-18.
  const boost::json::value* capabilities = json::MemberOf(req.msg.params, "capabilities");
  client_elicits_.store(revision.name >= "2025-06-18" && ElicitsForms(capabilities));
  Reply(Outgoing::Answer(req.channel,
                         ResultLine(req.msg.id, InitializeResult(name_, version_, revision))),
        [this] { initialized_.store(true); });
}

void Session::Ping(const Request& req) {
  Reply(Outgoing::Answer(req.channel, ResultLine(req.msg.id, Shaped(req.revision, "{}"))));
}

void Session::Discover(const Request& req) {
  Reply(Outgoing::Answer(
      req.channel,
      ResultLine(req.msg.id, DiscoverResult(name_, version_, subscriptions_ != nullptr))));
}

// A stateless revision is offered no tool that changes the tool list: there
// a list may not change as a side effect of another request, so its list is
// stable and may be cached.
void Session::ListTools(const Request& req) {
  auto after = ListCursor(req.msg.params);
  if (!after) return Reply(Outgoing::Answer(req.channel, ErrorLine(req.msg.id, after.error())));
  const bool stable = !req.revision.changing_tools;
  std::string list = tools_.ListResult(*after, req.revision.tool_fields, stable);
  Reply(Outgoing::Answer(req.channel,
                         ResultLine(req.msg.id, Shaped(req.revision, list, /*cacheable=*/stable))));
}

void Session::Listen(const Request& req) {
  const Message& msg = req.msg;
  if (!subscriptions_) {
    return Reply(Outgoing::Answer(
        req.channel, ErrorLine(msg.id, {kMethodNotFound, "Method " + msg.method + " not found"})));
  }
  auto filter = ListenFilterOf(msg.params);
  if (!filter) return Reply(Outgoing::Answer(req.channel, ErrorLine(msg.id, filter.error())));
  std::optional<RpcError> refused;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_.load()) return;
    std::erase_if(listening_,
                  [&](const auto& entry) { return !subscriptions_->IsOpen(entry.second); });
    if (listening_.contains(msg.id)) {
      refused =
          RpcError{kInvalidRequest, "Invalid request: a subscription with this id is already open"};
    } else if (uint64_t ticket = subscriptions_->Open(
                   msg.id, *filter, std::make_shared<TransportStream>(transport_, msg.id));
               ticket != 0) {
      listening_.emplace(msg.id, ticket);
    } else {
      refused = TooManyListeners();
    }
  }
  if (refused) Reply(Outgoing::Answer(req.channel, ErrorLine(msg.id, *refused)));
}

// A cancellation of a listen request ends its subscription without an
// answer; one naming any other request changes nothing.
void Session::CancelListen(const Message& cancelled) {
  const boost::json::value* id = json::MemberOf(cancelled.params, "requestId");
  std::optional<std::string> text = id ? IdTextOf(*id) : std::nullopt;
  if (!text || !subscriptions_) return;
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = listening_.find(*text);
    if (it == listening_.end()) return;
    ticket = it->second;
    listening_.erase(it);
  }
  subscriptions_->Close(ticket);
}

void Session::EndListeners(bool graceful) {
  if (!subscriptions_) return;
  std::map<std::string, uint64_t> ended;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ended.swap(listening_);
  }
  for (const auto& [id, ticket] : ended) {
    if (graceful) {
      subscriptions_->End(ticket);
    } else {
      subscriptions_->Close(ticket);
    }
  }
}

void Session::SubmitCall(const Request& req) {
  const Message& msg = req.msg;
  auto call = ParseCallParams(msg.params);
  if (!call) return Reply(Outgoing::Answer(req.channel, ErrorLine(msg.id, call.error())));
  call->credentials.fields = msg.upstream_fields;
  call->credentials.missing_write_scope = msg.missing_write_scope;
  call->credentials.caller = caller_;
  std::shared_ptr<const ServerTool> tool = tools_.Find(call->name);
  if (!tool || (tool->changes_tool_list && !req.revision.changing_tools)) {
    return Reply(Outgoing::Answer(req.channel, ErrorLine(msg.id, UnknownToolError(call->name))));
  }

  auto confirmer = std::make_shared<CallConfirmer>(*this, req.channel, req.revision, msg.params);
  call->confirmer = confirmer.get();
  const bool upstream = tool->reaches_upstream;
  std::shared_ptr<Context> ctx = BeginCall();
  // The call's time counts from now, its time queued included: a call
  // still waiting for a worker when its limit passes is answered at once
  // and never started.
  auto turn = std::make_shared<std::atomic<bool>>(false);
  auto watched = std::make_shared<WatchedCall>(deadlines_);
  if (upstream) {
    watched->ticket = deadlines_.Watch(
        ctx, [turn, transport = transport_, answer = NeverStarted(msg.id, req.channel)] {
          if (!turn->exchange(true)) (void)transport->Send(answer);
        });
  }
  workers::CallLanes::Task task = [this, id = msg.id, channel = req.channel,
                                   revision = &req.revision, tool, call = std::move(*call), ctx,
                                   turn, watched, confirmer] {
    if (turn->exchange(true)) return EndCall(ctx);  // answered by its deadline
    RunCall(channel, *revision, id, *tool, call, ctx, watched->ticket, *confirmer);
  };
  using Lane = workers::CallLanes::Lane;
  using Posted = workers::CallLanes::Posted;
  Posted posted = lanes_.TryPost(upstream ? Lane::kUpstream : Lane::kLocal, task);
  if (posted == Posted::kFull) {
    EndCall(ctx);
    turn->store(true);  // its deadline answers nothing
    return Busy(req);
  }
  if (posted == Posted::kQueued) EndBusyEpisode();
  // kClosed: serving is ending and the call is dropped.
  if (posted == Posted::kClosed) EndCall(ctx);
}

void Session::Busy(const Request& req) {
  if (refused_.fetch_add(1) == 0) {
    Log("Tool call queue full: calls are refused until one is queued again");
  }
  Reply(Outgoing::Answer(req.channel, ErrorLine(req.msg.id, kBusy)));
}

void Session::EndBusyEpisode() {
  if (refused_.load() == 0) return;
  if (uint64_t refused = refused_.exchange(0); refused > 0) {
    Log("Tool call queue: " + std::to_string(refused) + " call(s) refused while it was full");
  }
}

void Session::RunCall(Channel channel, const Revision& revision, const std::string& id,
                      const ServerTool& tool, const CallRequest& call,
                      const std::shared_ptr<Context>& ctx, workers::DeadlineWatch::Ticket ticket,
                      CallConfirmer& confirmer) {
  confirmer.Bind(call);
  auto result = Invoke(tool, *ctx, call);
  if (deadlines_.Unwatch(ticket)) {
    result = confirmer.timed_out() ? NeverConfirmed() : TimedOut(std::move(result));
  }
  EndCall(ctx);
  std::string line;
  if (std::optional<std::string> instead = confirmer.Answer(id, deadlines_.limit())) {
    line = std::move(*instead);
  } else if (!result) {
    line = ErrorLine(id, result.error());
  } else {
    line = ResultLine(id, Shaped(revision, CallResult(*result, revision.embeds_files)));
  }
  if (auto sent = Send(Outgoing::Answer(channel, std::move(line))); !sent) {
    Log("Error writing tool response: " + sent.error().message());
  }
}

std::string Session::Shaped(const Revision& revision, std::string_view result,
                            bool cacheable) const {
  if (!revision.stateless) return std::string(result);
  return StatelessResult(result, name_, version_, cacheable);
}

Outgoing Session::NeverStarted(const std::string& id, Channel channel) const {
  return Outgoing::Answer(
      channel,
      ResultLine(id, CallResult(ToolResult::Error(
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

ToolResult Session::NeverConfirmed() const {
  return ToolResult::Error("call timed out after " + LimitText(deadlines_.limit()) +
                           " (KORVEL_CALL_TIMEOUT) while it waited for the person to confirm it; "
                           "it was never sent to the API.");
}

Consent Session::Ask(const Context& ctx, Channel channel, const std::string& message) {
  if (!client_elicits_.load() || !transport_ || !transport_->CarriesRequests(channel)) {
    return Consent::kUnavailable;
  }
  auto asked = std::make_shared<Asked>();
  std::string id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_.load() || reader_done_) return Consent::kCancelled;
    id = "\"korvel-confirm-" + std::to_string(++last_asked_) + "\"";
    asked_.emplace(id, asked);
  }
  ctx.OnCancel([asked] { asked->Settle(std::nullopt); });
  std::string line = R"({"jsonrpc":"2.0","id":)" + id +
                     R"(,"method":"elicitation/create","params":)" +
                     ElicitParams(message, /*with_mode=*/false) + "}";
  std::optional<Consent> consent;
  if (Send(Outgoing::Request(channel, std::move(line)))) consent = asked->Wait();
  {
    std::lock_guard<std::mutex> lock(mu_);
    asked_.erase(id);
  }
  if (consent) return *consent;
  return ctx.cancelled() ? Consent::kTimedOut : Consent::kCancelled;
}

// An answer that is no elicitation result (an error, say) counts as the
// person dismissing the question.
void Session::Answered(const Message& response) {
  std::shared_ptr<Asked> asked;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = asked_.find(response.id);
    if (it == asked_.end()) return;
    asked = it->second;
  }
  asked->Settle(ConsentOf(response.result).value_or(Consent::kCancelled));
}

void Session::EndAsked() {
  std::map<std::string, std::shared_ptr<Asked>> ended;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ended = asked_;
  }
  for (auto& [id, asked] : ended) asked->Settle(std::nullopt);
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
