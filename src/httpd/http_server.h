// The Streamable HTTP server: listens on the configured address, accepts
// connections up to a cap, and serves the MCP endpoint on one network
// thread; tool calls run on the sessions' workers, never on that thread.
// Idle sessions are ended on a timer. Connections that have not sent a
// request yet give way to new ones at the cap and when descriptors run
// out, and are closed when their first request is slow to come. Stopping
// can be graceful: running calls get a while to finish.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "httpd/client_session.h"
#include "httpd/connection.h"
#include "httpd/endpoint.h"
#include "httpd/options.h"
#include "httpd/session_table.h"
#include "util/error.h"

namespace korvel::httpd {

class HttpServer {
 public:
  HttpServer(HttpOptions options, mcp::SessionHost host);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens. Fails with CheckExposure's error, or with
  // "listen on HOST:PORT: <reason>".
  Result<void> Listen();
  // The port listened on (the one chosen when options asked for 0).
  uint16_t port() const { return port_; }

  // Serves until Stop, or until a drain has ended; call once, after
  // Listen, from the thread that is to be the network thread.
  void Run();
  // Ends Run: every session is ended, every connection dropped. Safe from
  // any thread, a signal watcher's included.
  void Stop();
  // Stops gracefully: nothing more is accepted and every new request gets
  // 503 with Retry-After; running calls have options.drain to finish, and
  // those still running then are answered with a JSON-RPC error saying the
  // server is shutting down. Run returns once the answers are written (or
  // a few seconds later at most). A second call stops at once. Safe from
  // any thread, a signal watcher's included.
  void Drain();

 private:
  using Clock = std::chrono::steady_clock;

  void Accept();
  void Admit(boost::asio::ip::tcp::socket socket);
  void OnAcceptError(const boost::system::error_code& ec);
  // Closes up to `count` of the oldest connections that have sent no
  // request yet; returns how many.
  size_t CloseFresh(size_t count);
  void ScheduleSweep();
  void BeginDrain();
  // Ends every subscriptions/listen stream with the listen request's answer.
  void EndListeners();
  void WatchDrain();
  void EndDrain();
  void StopWhenClosed();

  const HttpOptions options_;
  const mcp::SessionHost host_;
  // What every session together keeps of answers for replay.
  const std::shared_ptr<ReplayBudget> replay_;
  // Ahead of io_: a connection destroyed with io_'s handlers still takes
  // itself out of connections_.
  // The open connections by serial number, which is their age order.
  std::map<uint64_t, std::weak_ptr<Connection>> connections_;
  uint64_t last_serial_ = 0;
  // Accepting after running out of descriptors: when it last failed, and
  // how long to wait before the next try.
  std::optional<Clock::time_point> last_fd_failure_;
  std::chrono::milliseconds accept_backoff_{0};
  enum class Phase { kServing, kDraining, kClosing, kStopped };
  Phase phase_ = Phase::kServing;
  Clock::time_point drain_end_;
  boost::asio::io_context io_{1};
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  boost::asio::steady_timer sweep_{io_};
  boost::asio::steady_timer accept_retry_{io_};
  boost::asio::steady_timer drain_timer_{io_};
  SessionTable sessions_;
  Endpoint endpoint_;
  uint16_t port_ = 0;
};

}  // namespace korvel::httpd
