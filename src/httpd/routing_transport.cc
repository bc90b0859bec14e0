/*
 * Routes what one MCP session sends to the HTTP exchanges that carry it. Send may be called from
 * any thread: under mu_ it posts each message onto the executor, and Route then dispatches it on
 * the network thread. A server request made during a request goes to Ask, a notification to
 * Notify, and an answer to the sink that Expect registered for its channel. Notifications are
 * numbered and a bounded number are kept for the GET stream. An answer that comes on an answer
 * stream is kept in answers_ for clients that reconnect, within per-session limits and the shared
 * budget. routes_mu_ guards only streamed_ and stream_open_, which CarriesRequests reads from
 * other threads.
 */
#include "httpd/routing_transport.h"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "mcp/jsonrpc.h"
#include "util/number.h"

namespace korvel::httpd {
namespace {

// The answer of an answer stream is its event 1; the priming event, if
// one was written, is event 0.
constexpr uint64_t kAnswerEvent = 1;

}  // namespace

// Splits at the first dash, so "3-1" gives stream 3 and sequence 1. An id without a dash, or one
// where text::ParseWhole rejects either side, gives nullopt.
std::optional<EventPosition> ParseEventId(std::string_view id) {
  const size_t dash = id.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto stream = text::ParseWhole<uint64_t>(id.substr(0, dash));
  auto sequence = text::ParseWhole<uint64_t>(id.substr(dash + 1));
  if (!stream || !sequence) return std::nullopt;
  return EventPosition{.stream = *stream, .sequence = *sequence};
}

// The form ParseEventId reads back: EventId(0, 5) is "0-5".
std::string EventId(uint64_t stream, uint64_t sequence) {
  return std::to_string(stream) + "-" + std::to_string(sequence);
}

// The limits are copied from the budget once; without a budget they are ReplayLimits' defaults.
RoutingTransport::RoutingTransport(boost::asio::any_io_executor executor,
                                   std::shared_ptr<ReplayBudget> budget)
    : executor_(std::move(executor)),
      budget_(std::move(budget)),
      limits_(budget_ ? budget_->limits() : ReplayLimits{}) {}

// Hands back to the shared budget the bytes and the count of the answers this session still keeps.
RoutingTransport::~RoutingTransport() {
  if (budget_) budget_->Release(answered_bytes_, answered_.size());
}

Result<void> RoutingTransport::Read(const MessageHandler&) { return {}; }

Result<void> RoutingTransport::Send(mcp::Outgoing message, const std::function<void()>& before) {
  std::lock_guard lock(mu_);
  // After Close a message is dropped, and Send still reports success.
  if (closed_) return {};
  // before runs under mu_, so whatever it does is ordered with this message's post, not
  // interleaved with other senders.
  if (before) before();
  // Posted under the lock: the network thread sees messages in the order
  // their senders took it.
  boost::asio::post(executor_, [self = shared_from_this(), m = std::move(message)]() mutable {
    // The shared_from_this copy keeps the transport alive until the message is routed, so the
    // transport must be owned by a shared_ptr.
    self->Route(std::move(m));
  });
  return {};
}

void RoutingTransport::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

mcp::Channel RoutingTransport::Expect(const std::string& id, Sink sink) {
  // The first channel is the one after mcp::kOnlyChannel, so no channel made here equals it.
  const mcp::Channel channel = ++last_channel_;
  expected_.emplace(channel, Expected{id, std::move(sink)});
  return channel;
}

bool RoutingTransport::CarriesRequests(mcp::Channel during) const {
  std::lock_guard lock(routes_mu_);
  // True while the GET stream is open, or while the request on `during` waits on an answer stream.
  return stream_open_ || streamed_.contains(during);
}

void RoutingTransport::Unstream(mcp::Channel channel) {
  std::lock_guard lock(routes_mu_);
  streamed_.erase(channel);
}

void RoutingTransport::AbandonExpected() {
  {
    std::lock_guard lock(routes_mu_);
    // Cleared first, so CarriesRequests on other threads stops offering answer streams.
    streamed_.clear();
  }
  std::map<mcp::Channel, Expected> abandoned;
  // Swapped out before any sink runs, so expected_ ends up empty whatever the sinks do.
  abandoned.swap(expected_);
  // For an answer stream the empty message reaches Answer, which erases the stream and finishes
  // its writer.
  for (auto& [channel, expected] : abandoned) expected.sink("");
  // Afterwards every kept answer is returned to the budget in one call and forgotten.
  if (budget_) budget_->Release(answered_bytes_, answered_.size());
  answers_.clear();
  answered_.clear();
  answered_bytes_ = 0;
}

size_t RoutingTransport::FailExpected(const mcp::RpcError& error) {
  {
    std::lock_guard lock(routes_mu_);
    streamed_.clear();
  }
  std::map<mcp::Channel, Expected> failed;
  failed.swap(expected_);
  const size_t count = failed.size();
  // Each waiting request gets an error line built with its own id.
  for (auto& [channel, expected] : failed) expected.sink(mcp::ErrorLine(expected.id, error));
  // last_answered_ moves only when at least one request was failed.
  if (count > 0) last_answered_ = std::chrono::steady_clock::now();
  return count;
}

void RoutingTransport::CloseStream() {
  stream_ = nullptr;
  end_stream_ = nullptr;
  std::lock_guard lock(routes_mu_);
  stream_open_ = false;
}

void RoutingTransport::EndStream() {
  // end is taken before CloseStream clears end_stream_, and it runs only after the stream is
  // forgotten.
  std::function<void()> end = std::move(end_stream_);
  CloseStream();
  if (end) end();
}

void RoutingTransport::OpenStream(EventWriter writer, std::function<void()> end,
                                  std::optional<uint64_t> after) {
  stream_ = std::move(writer);
  end_stream_ = std::move(end);
  {
    std::lock_guard lock(routes_mu_);
    stream_open_ = true;
  }
  for (Event& event : notifications_) {
    // With `after`, every kept notification after it is written again, carried or not. Without it,
    // only uncarried ones are written. Example: kept 5–8, with 5 and 6 carried: after=5 writes 6,
    // 7 and 8, while no `after` writes 7 and 8.
    if (after ? event.sequence <= *after : event.carried) continue;
    event.carried = true;
    stream_(EventId(kGetStream, event.sequence), event.data);
  }
}

std::string RoutingTransport::StreamStartId(std::optional<uint64_t> after) const {
  if (after) return EventId(kGetStream, *after);
  // Without `after`, the start is the sequence just before the first uncarried notification, e.g.
  // "0-6" when 7 is first. When every notification was carried, it is the last number given.
  auto first = std::ranges::find_if(notifications_, [](const Event& e) { return !e.carried; });
  return EventId(kGetStream,
                 first == notifications_.end() ? last_notification_ : first->sequence - 1);
}

void RoutingTransport::Notify(std::string message) {
  // A notification repeated while no stream is open says nothing new.
  if (!stream_ && std::ranges::any_of(notifications_, [&](const Event& e) {
        return !e.carried && e.data == message;
      })) {
    return;
  }
  // Numbered from 1, and marked carried at once when a stream is open.
  notifications_.push_back({++last_notification_, std::move(message), stream_ != nullptr});
  // At most 16 are kept; the oldest goes even if no stream carried it.
  if (notifications_.size() > kKeptNotifications) notifications_.pop_front();
  if (stream_) stream_(EventId(kGetStream, last_notification_), notifications_.back().data);
}

RoutingTransport::AnswerRoute RoutingTransport::StreamAnswer(const std::string& id) {
  // Answer streams are numbered from 1, so none collides with kGetStream.
  const uint64_t stream = ++last_answer_stream_;
  // An empty entry, so KnowsAnswer and AttachAnswer see the stream before its answer comes.
  answers_[stream];
  const mcp::Channel channel =
      Expect(id, [this, stream](std::string message) { Answer(stream, std::move(message)); });
  std::lock_guard lock(routes_mu_);
  // Lets Ask put the server's requests on this stream and lets CarriesRequests report it.
  streamed_.emplace(channel, stream);
  return {stream, channel};
}

uint64_t RoutingTransport::AttachAnswer(uint64_t stream, uint64_t after, EventWriter writer,
                                        std::function<void()> end) {
  auto it = answers_.find(stream);
  if (it == answers_.end()) return 0;
  AnswerStream& s = it->second;
  // A writer already attached is finished and forgotten first, so a stream has one writer at a
  // time.
  if (auto replaced = std::exchange(s.end, nullptr)) {
    s.writer = nullptr;
    replaced();
  }
  // Tickets start at 1, leaving 0 to mean an unknown stream.
  const uint64_t ticket = ++last_ticket_;
  if (s.answer) {
    // The answer is replayed only if the client has not seen event 1. For example, after=0 (the
    // priming event) gets "N-1", while after=1 gets nothing. Either way the stream ends at once.
    if (after < kAnswerEvent) writer(EventId(stream, kAnswerEvent), *s.answer);
    end();
    return ticket;
  }
  s.writer = std::move(writer);
  s.end = std::move(end);
  s.ticket = ticket;
  return ticket;
}

void RoutingTransport::DetachAnswer(uint64_t stream, uint64_t ticket) {
  auto it = answers_.find(stream);
  // A ticket of a replaced writer does nothing.
  if (it == answers_.end() || it->second.ticket != ticket) return;
  it->second.writer = nullptr;
  it->second.end = nullptr;
}

void RoutingTransport::Answer(uint64_t stream, std::string message) {
  auto it = answers_.find(stream);
  if (it == answers_.end()) return;
  AnswerStream& s = it->second;
  // Taken out before use, so each writer and end is called at most once.
  EventWriter writer = std::exchange(s.writer, nullptr);
  std::function<void()> end = std::exchange(s.end, nullptr);
  if (message.empty()) {  // the session has ended: no answer will come
    answers_.erase(it);
    if (end) end();
    return;
  }
  // Kept after it is written too: the connection may fail before the
  // client has read it.
  s.answer = std::move(message);
  // Oldest first, which is the order ForgetOldAnswers drops them in.
  answered_.push_back(stream);
  answered_bytes_ += s.answer->size();
  const size_t bytes = s.answer->size();
  if (writer) writer(EventId(stream, kAnswerEvent), *s.answer);
  if (end) end();
  ForgetOldAnswers();
  // Last: the server-wide total may drop any session's oldest answers,
  // this one's included.
  if (budget_) budget_->Keep(shared_from_this(), stream, bytes);
}

void RoutingTransport::ForgetOldAnswers() {
  // The newest answer of a session is kept however large, as far as the
  // session's own limits go.
  while (answered_.size() > 1 &&
         (answered_.size() > limits_.answers || answered_bytes_ > limits_.session_bytes)) {
    auto it = answers_.find(answered_.front());
    answered_.pop_front();
    // An entry whose stream is no longer in answers_ is only popped.
    if (it == answers_.end()) continue;
    Released(it->second.answer->size());
    answers_.erase(it);
  }
}

void RoutingTransport::Released(size_t bytes) {
  // Keeps the session's count and the shared budget in step.
  answered_bytes_ -= bytes;
  if (budget_) budget_->Release(bytes);
}

bool RoutingTransport::KeepsAnswer(uint64_t stream) const {
  auto it = answers_.find(stream);
  return it != answers_.end() && it->second.answer.has_value();
}

void RoutingTransport::ForgetAnswer(uint64_t stream) {
  // A stream whose answer has not come is left alone.
  if (!KeepsAnswer(stream)) return;
  auto it = answers_.find(stream);
  Released(it->second.answer->size());
  answers_.erase(it);
  // Also taken out of answered_, so ForgetOldAnswers no longer counts it.
  std::erase(answered_, stream);
}

void RoutingTransport::Ask(mcp::Channel channel, std::string message) {
  std::optional<uint64_t> stream;
  {
    std::lock_guard lock(routes_mu_);
    if (auto it = streamed_.find(channel); it != streamed_.end()) stream = it->second;
  }
  if (stream) {
    auto it = answers_.find(*stream);
    // An empty id: the request's event carries none, so the answer stays the event a client
    // resumes from.
    if (it != answers_.end() && it->second.writer) return it->second.writer("", message);
  }
  // With no open answer stream, it goes on the GET stream or is kept, as a notification.
  Notify(std::move(message));
}

void RoutingTransport::Route(mcp::Outgoing message) {
  if (message.during) return Ask(*message.during, std::move(message.line));
  if (message.is_notification()) return Notify(std::move(message.line));
  auto it = expected_.find(*message.answers);
  if (it == expected_.end()) return;  // its POST has gone away
  Sink sink = std::move(it->second.sink);
  expected_.erase(it);
  // Unstreamed once answered, so CarriesRequests stops offering its answer stream.
  Unstream(*message.answers);
  last_answered_ = std::chrono::steady_clock::now();
  // The sink runs last, after all bookkeeping; for an answer stream it calls Answer.
  sink(std::move(message.line));
}

}  // namespace korvel::httpd
