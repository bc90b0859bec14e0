// The Streamable HTTP server: listens on the configured address, accepts
// connections up to a cap, and serves the MCP endpoint on one network
// thread; tool calls run on the sessions' workers, never on that thread.
// Idle sessions are ended on a timer.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <optional>

#include "httpd/client_session.h"
#include "httpd/endpoint.h"
#include "httpd/options.h"
#include "httpd/session_table.h"
#include "util/error.h"

namespace korvel::httpd {

class HttpServer {
 public:
  HttpServer(HttpOptions options, SessionRecipe recipe);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens. Fails with CheckExposure's error, or with
  // "listen on HOST:PORT: <reason>".
  Result<void> Listen();
  // The port listened on (the one chosen when options asked for 0).
  uint16_t port() const { return port_; }

  // Serves until Stop; call once, after Listen, from the thread that is to
  // be the network thread.
  void Run();
  // Ends Run: every session is ended, every connection dropped. Safe from
  // any thread, a signal watcher's included.
  void Stop();

 private:
  void Accept();
  void ScheduleSweep();

  const HttpOptions options_;
  const SessionRecipe recipe_;
  boost::asio::io_context io_{1};
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  boost::asio::steady_timer sweep_{io_};
  SessionTable sessions_;
  Endpoint endpoint_;
  uint16_t port_ = 0;
  size_t connections_ = 0;  // network thread only
};

}  // namespace korvel::httpd
