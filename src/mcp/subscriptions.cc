/*
 * Keeps the listeners of subscriptions/listen and tells them when the tool list changes. The
 * constructor fills a ToolRegistry from the tools the factory makes, and that object then reaches
 * back through AddTools and DeleteTools. Those calls only mark a change and wake the hub's thread,
 * which Open starts. Run waits under mu_ for either of two things: a change that has been quiet
 * for settle, which goes to NoticeChange, or the next tend period, which goes to Tend. Every
 * stream call is made under mu_, so one listener's acknowledgment, notices, keep-alives and end go
 * out in order.
 */
#include "mcp/subscriptions.h"

#include <algorithm>
#include <functional>

#include "mcp/revision.h"

namespace korvel::mcp {
namespace {

namespace bj = boost::json;

constexpr std::string_view kSubscriptionId = "io.modelcontextprotocol/subscriptionId";

// id is the JSON-RPC id as compact JSON text, so it is pasted in unquoted: a string id brings its
// own quotes and a numeric id has none.
std::string IdMeta(std::string_view id) {
  std::string out = R"("_meta":{")";
  out += kSubscriptionId;
  out += R"(":)";
  out += id;
  return out + "}";
}

// How the stateless revision lists tools: that is the list its listeners
// hear of.
ToolFields StatelessFields() {
  // The first revision flagged stateless decides the fields; kTitled is used only when no revision
  // has that flag.
  for (const Revision& r : Revisions()) {
    if (r.stateless) return r.tool_fields;
  }
  return ToolFields::kTitled;
}

}  // namespace

std::expected<ListenFilter, RpcError> ListenFilterOf(const bj::value& params) {
  const RpcError invalid{kInvalidParams, "Invalid params: notifications must be an object"};
  const bj::object* obj = params.if_object();
  if (!obj) return std::unexpected(RpcError{kInvalidParams, "Invalid params: expected an object"});
  const bj::value* asked = obj->if_contains("notifications");
  // A request with no notifications member is valid but subscribes to nothing.
  if (!asked) return ListenFilter{};
  const bj::object* types = asked->if_object();
  if (!types) return std::unexpected(invalid);
  const bj::value* tools = types->if_contains("toolsListChanged");
  // A toolsListChanged that is absent, false or not a boolean gives an unsubscribed filter, not an
  // error.
  return ListenFilter{.tools_list_changed = tools && tools->is_bool() && tools->get_bool()};
}

std::string AcknowledgedLine(std::string_view id, const ListenFilter& honoured) {
  std::string out =
      R"({"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged","params":{)";
  out += IdMeta(id);
  out += R"(,"notifications":{)";
  if (honoured.tools_list_changed) out += R"("toolsListChanged":true)";
  return out + "}}}";
}

std::string ToolsListChangedLine(std::string_view id) {
  return R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed","params":{)" + IdMeta(id) +
         "}}";
}

std::string ListenEndLine(std::string_view id) {
  return ResultLine(id, R"({"resultType":"complete",)" + IdMeta(id) + "}");
}

std::string ListenCancelledLine(std::string_view id) {
  std::string out = R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{)";
  out += IdMeta(id);
  out += R"(,"reason":"The server ended the subscription","requestId":)";
  out += id;
  return out + "}}";
}

RpcError TooManyListeners() {
  return {kServerBusy, "Server busy: too many subscriptions are open; try again later"};
}

Subscriptions::Subscriptions(const SessionFactory& tools, Options options)
    : fields_(StatelessFields()), options_(options) {
  if (tools) {
    // The factory gets this hub as its ToolSink, so the tools it makes can later add or delete
    // tools through AddTools and DeleteTools.
    made_ = tools(*this);
    tools_.Set(made_->Tools());
  }
}

Subscriptions::~Subscriptions() {
  // The tools first: a description arriving now changes nothing here.
  if (made_) made_->Release();
  Stop();
}

void Subscriptions::AddTools(std::vector<ServerTool> tools) {
  tools_.Add(std::move(tools));
  Changed();
}

void Subscriptions::DeleteTools(const std::vector<std::string>& names) {
  if (tools_.Delete(names) > 0) Changed();
}

void Subscriptions::Changed() {
  {
    std::lock_guard lock(mu_);
    // changed_at_ keeps the first change of a burst, so settle counts from there. With the default
    // 100 ms, an add at t=0 and a delete at t=40 ms make one notice at t=100 ms.
    if (!changed_) changed_at_ = Clock::now();
    changed_ = true;
  }
  cv_.notify_all();
}

uint64_t Subscriptions::Open(std::string id, ListenFilter filter,
                             std::shared_ptr<ListenStream> stream) {
  std::lock_guard lock(mu_);
  // A refused Open returns 0, and tickets start at 1 because ++last_ticket_ comes first, so 0 is
  // never a live ticket.
  if (stopped_ || listeners_.size() >= options_.max_listeners) return 0;
  // The thread starts with the first listener: a server nobody listens to
  // runs none, and it is made by a thread that blocks signals as the
  // others do, never before they are blocked.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  // Changes nobody was listening for are not news to a new listener.
  if (listeners_.empty()) {
    // The digest is taken again only when nobody is listening. While listeners stay open it is
    // left alone, so a change that has not settled yet still reaches the newcomer.
    digest_ = ListDigest();
    changed_ = false;
  }
  const Clock::time_point now = Clock::now();
  // Sent under the lock: no notice can go out ahead of it.
  stream->Send(AcknowledgedLine(id, filter));
  const uint64_t ticket = ++last_ticket_;
  listeners_.emplace(ticket, Listener{.id = std::move(id),
                                      .filter = filter,
                                      .stream = std::move(stream),
                                      .last_notice = now,
                                      .last_sent = now});
  return ticket;
}

void Subscriptions::Close(uint64_t ticket) {
  std::lock_guard lock(mu_);
  listeners_.erase(ticket);
}

bool Subscriptions::IsOpen(uint64_t ticket) const {
  std::lock_guard lock(mu_);
  return listeners_.contains(ticket);
}

void Subscriptions::End(uint64_t ticket) {
  std::lock_guard lock(mu_);
  auto it = listeners_.find(ticket);
  if (it == listeners_.end()) return;
  // The answer goes out before the entry is erased, while the stream is still held through the
  // map.
  it->second.stream->End(ListenEndLine(it->second.id));
  listeners_.erase(it);
}

void Subscriptions::EndAll() {
  std::lock_guard lock(mu_);
  for (auto& [ticket, listener] : listeners_) listener.stream->End(ListenEndLine(listener.id));
  listeners_.clear();
}

void Subscriptions::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  EndAll();
  cv_.notify_all();
  // Stop can run on the hub's own thread, for example from a stream callback. Joining would then
  // wait on itself, so the join is skipped there.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

size_t Subscriptions::size() const {
  std::lock_guard lock(mu_);
  return listeners_.size();
}

size_t Subscriptions::ListDigest() const {
  return std::hash<std::string>{}(tools_.ListResult("", fields_, /*stable_list=*/true));
}

void Subscriptions::Run() {
  // Keep-alives and idle ends are looked at this often: each is at most
  // one period late.
  const auto period =
      std::max(std::min(options_.keep_alive, options_.idle) / 2, std::chrono::milliseconds(1));
  std::unique_lock lock(mu_);
  Clock::time_point next_tend = Clock::now() + period;
  while (!stopped_) {
    Clock::time_point wake = next_tend;
    if (changed_) wake = std::min(wake, changed_at_ + options_.settle);
    // A spurious or early wake does no harm, because both deadlines are checked again against now
    // below.
    cv_.wait_until(lock, wake);
    if (stopped_) break;
    const Clock::time_point now = Clock::now();
    if (changed_ && now >= changed_at_ + options_.settle) NoticeChange(now);
    if (now >= next_tend) {
      Tend(now);
      next_tend = now + period;
    }
  }
}

void Subscriptions::NoticeChange(Clock::time_point now) {
  // The flag is cleared before the digest is compared, so an unchanged list still ends this burst.
  changed_ = false;
  // A reload that gives the same list (a new description whose pinned
  // tools read as before) tells nobody anything.
  const size_t digest = ListDigest();
  if (digest == digest_) return;
  digest_ = digest;
  for (auto& [ticket, listener] : listeners_) {
    // Only listeners that receive the notice have last_notice reset. Listeners without
    // toolsListChanged are therefore ended once idle passes, however often the list changes.
    if (!listener.filter.tools_list_changed) continue;
    listener.stream->Send(ToolsListChangedLine(listener.id));
    listener.last_notice = now;
    listener.last_sent = now;
  }
}

void Subscriptions::Tend(Clock::time_point now) {
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    Listener& listener = it->second;
    // Idle is measured from the last notice, not from the last keep-alive, so keep-alives alone
    // never keep a listener open.
    if (now - listener.last_notice >= options_.idle) {
      listener.stream->End(ListenEndLine(listener.id));
      it = listeners_.erase(it);
      continue;
    }
    if (now - listener.last_sent >= options_.keep_alive) {
      listener.stream->KeepAlive();
      listener.last_sent = now;
    }
    ++it;
  }
}

}  // namespace korvel::mcp
