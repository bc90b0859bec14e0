#include "httpd/routing_transport.h"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "mcp/jsonrpc.h"

namespace korvel::httpd {

Result<void> RoutingTransport::Read(const MessageHandler&) { return {}; }

Result<void> RoutingTransport::Send(std::string_view message, const std::function<void()>& before) {
  std::lock_guard lock(mu_);
  if (closed_) return {};
  if (before) before();
  // Posted under the lock: the network thread sees messages in the order
  // their senders took it.
  boost::asio::post(executor_, [self = shared_from_this(), m = std::string(message)]() mutable {
    self->Route(std::move(m));
  });
  return {};
}

void RoutingTransport::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

void RoutingTransport::Expect(const std::string& id, Sink sink) {
  expected_[id].push_back(std::move(sink));
}

void RoutingTransport::Forget(const std::string& id) { expected_.erase(id); }

void RoutingTransport::AbandonExpected() {
  std::map<std::string, std::deque<Sink>> abandoned;
  abandoned.swap(expected_);
  for (auto& [id, sinks] : abandoned) {
    for (Sink& sink : sinks) sink("");
  }
}

void RoutingTransport::CloseStream() {
  stream_ = nullptr;
  end_stream_ = nullptr;
}

void RoutingTransport::EndStream() {
  std::function<void()> end = std::move(end_stream_);
  CloseStream();
  if (end) end();
}

void RoutingTransport::OpenStream(Sink sink, std::function<void()> end) {
  stream_ = std::move(sink);
  end_stream_ = std::move(end);
  while (!held_.empty() && stream_) {
    std::string message = std::move(held_.front());
    held_.pop_front();
    stream_(std::move(message));
  }
}

void RoutingTransport::Route(std::string message) {
  auto decoded = mcp::DecodeMessage(message);
  if (!decoded) return;  // we wrote it: cannot happen
  if (decoded->kind == mcp::Message::Kind::kNotification) {
    if (stream_) return stream_(std::move(message));
    // A notification repeated while no stream is open says nothing new.
    if (held_.size() < kHeldNotifications && std::ranges::find(held_, message) == held_.end()) {
      held_.push_back(std::move(message));
    }
    return;
  }
  auto it = expected_.find(decoded->id);
  if (it == expected_.end()) return;  // its POST has gone away
  Sink sink = std::move(it->second.front());
  it->second.pop_front();
  if (it->second.empty()) expected_.erase(it);
  sink(std::move(message));
}

}  // namespace korvel::httpd
