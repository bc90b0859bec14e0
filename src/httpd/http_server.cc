#include "httpd/http_server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "httpd/connection.h"
#include "util/log.h"

namespace korvel::httpd {

namespace net = boost::asio;
using net::ip::tcp;

namespace {

// Every session's calls run on one worker group, so that an idle session
// owns no thread: each session may run 5 upstream calls at once, and the
// group lets several busy sessions do so before they take turns.
SessionRecipe WithWorkerGroup(SessionRecipe recipe) {
  if (!recipe.options.group) {
    recipe.options.group = std::make_shared<mcp::WorkerGroup>(
        mcp::WorkerGroup::Options{.upstream_threads = 8 * std::max(recipe.options.workers, 1),
                                  .local_threads = 2 * std::max(recipe.options.local_workers, 1),
                                  .call_timeout = recipe.options.call_timeout});
  }
  return recipe;
}

}  // namespace

HttpServer::HttpServer(HttpOptions options, SessionRecipe recipe)
    : options_(std::move(options)),
      recipe_(WithWorkerGroup(std::move(recipe))),
      sessions_(options_.max_sessions, options_.session_idle,
                [this](std::string id) {
                  return ClientSession::Start(std::move(id), recipe_, io_.get_executor());
                }),
      endpoint_(GuardRules{.loopback_listener = IsLoopbackHost(options_.host),
                           .origins = options_.origins,
                           .token = options_.token},
                sessions_) {}

HttpServer::~HttpServer() {
  // The sessions end before the network objects they post to.
  sessions_.EndAll();
}

Result<void> HttpServer::Listen() {
  if (auto exposed = CheckExposure(options_); !exposed) return exposed;
  const std::string where = options_.host + ":" + std::to_string(options_.port);
  boost::system::error_code ec;
  tcp::resolver resolver(io_);
  auto endpoints = resolver.resolve(options_.host, std::to_string(options_.port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || endpoints.empty()) return Fail("listen on " + where + ": " + ec.message());
  tcp::endpoint endpoint = endpoints.begin()->endpoint();
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return Fail("listen on " + where + ": " + ec.message());
  port_ = acceptor_.local_endpoint().port();
  return {};
}

void HttpServer::Run() {
  Accept();
  ScheduleSweep();
  io_.run();
}

void HttpServer::Stop() {
  net::post(io_, [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    sweep_.cancel();
    sessions_.EndAll();
    io_.stop();
  });
}

void HttpServer::Accept() {
  acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      if (connections_ >= options_.max_connections) {
        boost::system::error_code ignored;
        socket.close(ignored);
      } else {
        ++connections_;
        ConnectionLimits limits{.body_limit = options_.body_limit,
                                .read_timeout = options_.read_timeout,
                                .write_timeout = options_.write_timeout};
        auto conn = std::make_shared<Connection>(
            std::move(socket), limits,
            [this](const std::shared_ptr<Connection>& c, Request& req) {
              endpoint_.Handle(c, req);
            },
            [this] { --connections_; });
        conn->Start();
      }
    }
    Accept();
  });
}

void HttpServer::ScheduleSweep() {
  sweep_.expires_after(options_.idle_sweep);
  sweep_.async_wait([this](boost::system::error_code ec) {
    if (ec) return;
    if (size_t ended = sessions_.EndIdle(std::chrono::steady_clock::now()); ended > 0) {
      Log("http: ended " + std::to_string(ended) + " idle session(s)");
    }
    ScheduleSweep();
  });
}

}  // namespace korvel::httpd
