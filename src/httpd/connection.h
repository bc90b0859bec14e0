// One client connection of the HTTP endpoint, on Boost.Beast: reads requests
// (headers and body within a time limit, bodies within a size limit), hands
// each to the endpoint, and writes the endpoint's answer: a whole response,
// or an event stream whose events arrive later. Everything here runs on the
// network thread; nothing blocks.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel::httpd {

namespace beast_http = boost::beast::http;

using Request = beast_http::request<beast_http::string_body>;
using Response = beast_http::response<beast_http::string_body>;

struct ConnectionLimits {
  size_t body_limit = 4 * 1024 * 1024;
  size_t header_limit = 16 * 1024;
  // The head of a connection's first request must arrive within this, so
  // that a socket that never sends a byte soon gives its place up.
  std::chrono::seconds first_request_timeout{10};
  // A body must arrive within this of its head, so that a client trickling
  // it cannot hold a place for the whole read_timeout.
  std::chrono::seconds body_timeout{10};
  std::chrono::seconds read_timeout{30};
  std::chrono::seconds write_timeout{30};
  // After a 413, what the client still sends of its body is read and dropped
  // for up to this long and this many bytes before the connection closes.
  std::chrono::seconds linger_timeout{5};
  size_t linger_bytes = 64 * 1024 * 1024;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Called once per request read. It answers with Respond, or with
  // BeginEvents followed by Event calls and EndEvents, now or later.
  using Handler = std::function<void(const std::shared_ptr<Connection>& conn, Request& req)>;

  // on_closed runs once, when the socket is closed or the connection object
  // is destroyed, whichever comes first.
  Connection(boost::asio::ip::tcp::socket socket, ConnectionLimits limits, Handler handler,
             std::function<void()> on_closed);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Reads the first request.
  void Start();

  // Writes res (its payload prepared here), then reads the next request if
  // both sides keep the connection alive, else closes it.
  void Respond(Response res);
  // Writes head's status and fields as the start of a text/event-stream
  // response (chunked); head's body is ignored. on_gone runs once if the
  // peer goes away, a write times out, or the connection is closed before
  // EndEvents.
  void BeginEvents(Response head, std::function<void()> on_gone);
  // Queues one event whose data is message (one line of JSON), with its id
  // (none when empty: the event cannot be resumed from).
  void Event(std::string_view id, std::string_view message);
  // Queues a comment line, which a client ignores: it keeps a quiet stream
  // from looking idle to intermediaries.
  void Comment();
  // Queues an event with an id and no data, which tells the client where
  // the stream starts and, by retry, how many milliseconds to wait before
  // reconnecting when it is cut.
  void Prime(std::string_view id, int retry_ms);
  // Ends the stream after the queued events, then goes on as Respond does.
  void EndEvents();
  // Closes the socket; a stream's on_gone runs.
  void Close();
  // Closes the socket now if the connection waits for a request; otherwise
  // once the answer being written (a whole response or an event stream) is
  // finished.
  void Shut();

  bool closed() const { return closed_; }
  // When the connection began to wait for a request of which no byte has
  // arrived yet (a new connection, or one idle on keep-alive); nullopt
  // while a request is arriving or being answered.
  std::optional<std::chrono::steady_clock::time_point> IdleSince() const;

 private:
  void ReadRequest();
  void OnHead(boost::beast::error_code ec);
  void OnRead(boost::beast::error_code ec);
  void Closed();
  void WriteNext();
  void AfterResponse(bool keep_alive);
  void LingerRead();
  void WatchPeer();
  void Gone();
  void Queue(std::string event);

  boost::beast::tcp_stream stream_;
  const ConnectionLimits limits_;
  const Handler handler_;
  std::function<void()> on_closed_;  // reset once run
  boost::beast::flat_buffer buffer_;
  std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
  std::chrono::steady_clock::time_point read_start_;  // of the request being read
  bool awaiting_request_ = false;                     // reading a request, none being answered
  bool keep_alive_ = false;                           // of the request being answered
  bool shut_ = false;                                 // Shut called: no request after this one
  bool closed_ = false;
  uint64_t requests_ = 0;  // request heads read
  bool linger_ = false;    // a body was refused: drain the rest before closing
  size_t lingered_ = 0;    // bytes drained

  // The event stream, when one is open.
  std::shared_ptr<beast_http::response<beast_http::empty_body>> events_head_;
  std::shared_ptr<beast_http::response_serializer<beast_http::empty_body>> events_serializer_;
  std::deque<std::string> queue_;  // chunks waiting to be written
  bool writing_ = false;
  bool ending_ = false;  // EndEvents called: finish after the queue
  std::function<void()> on_gone_;
};

}  // namespace korvel::httpd
