/*
 * One server connection over a Beast stream. ReadRequest reads a head and then a body under time
 * limits, and OnRead hands the request to handler_. The handler answers once through Respond, or
 * opens an event stream with BeginEvents, feeds it through Event, Prime and Comment, and ends it
 * with EndEvents. AfterResponse then reads the next request or shuts the connection. Completion
 * handlers hold shared_from_this, so the object lives while an operation is pending.
 */
#include "httpd/connection.h"

#include <boost/asio/write.hpp>

namespace korvel::httpd {

namespace beast = boost::beast;
namespace net = boost::asio;

Connection::Connection(net::ip::tcp::socket socket, ConnectionLimits limits, Handler handler,
                       std::function<void()> on_closed)
    : stream_(std::move(socket)),
      limits_(limits),
      handler_(std::move(handler)),
      on_closed_(std::move(on_closed)) {}

Connection::~Connection() { Closed(); }

void Connection::Closed() {
  // A moved-from std::function is left in an unspecified state, so it is cleared explicitly; a
  // later Close or the destructor then finds nothing to run.
  if (auto on_closed = std::move(on_closed_)) {
    on_closed_ = nullptr;
    on_closed();
  }
}

void Connection::Start() { ReadRequest(); }

void Connection::ReadRequest() {
  if (shut_) return Close();
  awaiting_request_ = true;
  parser_.emplace();
  parser_->body_limit(limits_.body_limit);
  parser_->header_limit(static_cast<uint32_t>(limits_.header_limit));
  // One limit for the whole request, so a client trickling bytes cannot
  // hold the connection for longer; a shorter one for the first head.
  read_start_ = std::chrono::steady_clock::now();
  // The first head gets the smaller limit: with first_request_timeout 10 s and read_timeout 30 s,
  // it must arrive within 10 s, and each later request gets 30 s.
  stream_.expires_after(requests_ == 0
                            ? std::min(limits_.first_request_timeout, limits_.read_timeout)
                            : limits_.read_timeout);
  beast_http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHead(ec); });
}

std::optional<std::chrono::steady_clock::time_point> Connection::IdleSince() const {
  // Idle means waiting between requests with nothing received yet: no byte parsed and none left in
  // buffer_, since pipelined bytes count as activity. The result is when that wait began.
  if (!awaiting_request_ || !parser_ || parser_->got_some() || buffer_.size() > 0) {
    return std::nullopt;
  }
  return read_start_;
}

void Connection::OnHead(beast::error_code ec) {
  if (ec) return OnRead(ec);
  ++requests_;
  // The body gets what is left of the whole-request limit, or body_timeout from now if that ends
  // sooner: with read_timeout 30 s, a head that took 25 s and body_timeout 20 s, the body has 5 s.
  stream_.expires_at(std::min(read_start_ + limits_.read_timeout,
                              std::chrono::steady_clock::now() + limits_.body_timeout));
  beast_http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
}

void Connection::OnRead(beast::error_code ec) {
  awaiting_request_ = false;
  // An oversized body gets a 413, and the connection closes after it; linger_ makes AfterResponse
  // drain the unread body first.
  if (ec == beast_http::error::body_limit) {
    Response res{beast_http::status::payload_too_large, 11};
    res.set(beast_http::field::content_type, "text/plain");
    res.body() = "request body too large\n";
    keep_alive_ = false;
    res.keep_alive(false);
    linger_ = true;
    return Respond(std::move(res));
  }
  // Any other read error, such as the time limit or the peer closing, drops the connection without
  // an answer.
  if (ec) return Close();
  stream_.expires_never();
  Request req = parser_->release();
  keep_alive_ = req.keep_alive();
  handler_(shared_from_this(), req);
}

void Connection::Respond(Response res) {
  if (closed_) return;
  // The connection stays open only if the request allowed it, Shut has not been called and the
  // handler did not ask to close.
  res.keep_alive(keep_alive_ && !shut_ && res.keep_alive());
  res.prepare_payload();
  auto owned = std::make_shared<Response>(std::move(res));
  const bool keep_alive = owned->keep_alive();
  stream_.expires_after(limits_.write_timeout);
  beast_http::async_write(
      stream_, *owned,
      [self = shared_from_this(), owned, keep_alive](beast::error_code ec, size_t) {
        if (ec) return self->Close();
        self->AfterResponse(keep_alive);
      });
}

void Connection::AfterResponse(bool keep_alive) {
  if (!keep_alive || shut_) {
    beast::error_code ignored;
    // Half-closing lets the client read the whole response before it sees the end.
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    if (!linger_) return Close();
    // A client that sends its whole body before it reads (as fetch does)
    // would meet a reset connection instead of the 413 if the socket closed
    // with its body still arriving: read and drop the rest first, within
    // bounds.
    stream_.expires_after(limits_.linger_timeout);
    return LingerRead();
  }
  ReadRequest();
}

void Connection::LingerRead() {
  // The drain is bounded in both bytes and time: at most linger_bytes plus one 64 KiB read are
  // taken in before the connection closes.
  if (closed_ || lingered_ >= limits_.linger_bytes) return Close();
  buffer_.consume(buffer_.size());
  stream_.async_read_some(buffer_.prepare(64 * 1024),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                            if (ec) return self->Close();  // the end, or the time is up
                            self->lingered_ += n;
                            self->buffer_.commit(n);
                            self->LingerRead();
                          });
}

void Connection::BeginEvents(Response head, std::function<void()> on_gone) {
  if (closed_) {
    if (on_gone) on_gone();
    return;
  }
  // The handler's status, version and fields are copied onto an empty-body head sent with chunked
  // encoding, so that each event can follow as one chunk.
  on_gone_ = std::move(on_gone);
  events_head_ =
      std::make_shared<beast_http::response<beast_http::empty_body>>(head.result(), head.version());
  for (const auto& field : head) events_head_->set(field.name_string(), field.value());
  events_head_->set(beast_http::field::content_type, "text/event-stream");
  events_head_->set(beast_http::field::cache_control, "no-cache");
  events_head_->keep_alive(keep_alive_);
  events_head_->chunked(true);
  events_serializer_ =
      std::make_shared<beast_http::response_serializer<beast_http::empty_body>>(*events_head_);
  writing_ = true;
  stream_.expires_after(limits_.write_timeout);
  beast_http::async_write_header(stream_, *events_serializer_,
                                 [self = shared_from_this()](beast::error_code ec, size_t) {
                                   self->writing_ = false;
                                   if (ec) return self->Close();
                                   // No timer runs between writes, so a quiet stream may stay
                                   // open; WatchPeer notices the client leaving.
                                   self->stream_.expires_never();
                                   self->WatchPeer();
                                   self->WriteNext();
                                 });
}

void Connection::Event(std::string_view id, std::string_view message) {
  // Event("7", "{}") queues "event: message\nid: 7\ndata: {}\n\n", with the message written on a
  // single data line as given.
  std::string event = "event: message\n";
  if (!id.empty()) {
    event += "id: ";
    event += id;
    event += '\n';
  }
  event += "data: ";
  event += message;
  event += "\n\n";
  Queue(std::move(event));
}

void Connection::Prime(std::string_view id, int retry_ms) {
  std::string event = "id: ";
  event += id;
  // Prime("5", 3000) queues "id: 5\nretry: 3000\ndata: \n\n", which sets the client's last event
  // id and its reconnection delay in milliseconds.
  event += "\nretry: " + std::to_string(retry_ms) + "\ndata: \n\n";
  Queue(std::move(event));
}

void Connection::Comment() { Queue(":\n"); }

void Connection::Queue(std::string event) {
  // Events are dropped rather than queued before BeginEvents, after Close, and once EndEvents has
  // been called.
  if (closed_ || !events_head_ || ending_) return;
  queue_.push_back(std::move(event));
  WriteNext();
}

void Connection::EndEvents() {
  if (closed_ || !events_head_) return;
  ending_ = true;
  WriteNext();
}

void Connection::WriteNext() {
  if (writing_ || closed_) return;
  if (queue_.empty()) {
    if (!ending_) return;
    writing_ = true;
    stream_.expires_after(limits_.write_timeout);
    net::async_write(stream_, beast_http::make_chunk_last(),
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       self->writing_ = false;
                       if (ec) return self->Close();
                       self->stream_.expires_never();
                       // The stream ended as planned: nobody is to be told.
                       self->on_gone_ = nullptr;
                       self->events_head_.reset();
                       self->events_serializer_.reset();
                       self->ending_ = false;
                       self->AfterResponse(self->keep_alive_);
                     });
    return;
  }
  // The string goes on the heap and is held by the handler, because the chunk refers to its bytes
  // until the write completes.
  auto data = std::make_shared<std::string>(std::move(queue_.front()));
  queue_.pop_front();
  writing_ = true;
  stream_.expires_after(limits_.write_timeout);
  net::async_write(stream_, beast_http::make_chunk(net::buffer(*data)),
                   [self = shared_from_this(), data](beast::error_code ec, size_t) {
                     self->writing_ = false;
                     if (ec) return self->Close();
                     self->stream_.expires_never();
                     self->WriteNext();
                   });
}

void Connection::WatchPeer() {
  // A client sends nothing while it reads a stream; the socket turning
  // readable means it closed the connection (or broke the protocol).
  stream_.socket().async_wait(net::ip::tcp::socket::wait_read,
                              [self = shared_from_this()](beast::error_code ec) {
                                // A wait cancelled while the connection is still open is ignored.
                                if (ec == net::error::operation_aborted && !self->closed_) return;
                                // Once the stream has ended, events_head_ is reset and readable
                                // bytes are the next request, so the connection stays open.
                                if (self->events_head_) self->Close();
                              });
}

void Connection::Close() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  stream_.socket().close(ignored);
  Gone();
  Closed();
}

void Connection::Shut() {
  // A connection that is busy with a request or a stream finishes it first; AfterResponse then
  // closes it instead of reading again.
  shut_ = true;
  if (awaiting_request_) Close();
}

void Connection::Gone() {
  queue_.clear();
  if (auto on_gone = std::move(on_gone_)) {
    on_gone_ = nullptr;
    on_gone();
  }
}

}  // namespace korvel::httpd
