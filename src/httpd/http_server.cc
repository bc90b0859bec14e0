#include "httpd/http_server.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <vector>

#include "http/curl_client.h"
#include "httpd/descriptor_limit.h"
#include "httpd/jwt_verifier.h"
#include "mcp/jsonrpc.h"
#include "util/log.h"

namespace korvel::httpd {

namespace net = boost::asio;
using net::ip::tcp;

namespace {

// When accepting fails for lack of descriptors: how many connections that
// sent nothing are closed at each try, and how long the waits between tries
// are. A failure this long after the last one starts a new episode, which
// is logged again.
constexpr size_t kClosedPerTry = 16;
constexpr std::chrono::milliseconds kFirstBackoff{50};
constexpr std::chrono::milliseconds kLongestBackoff{1000};
constexpr std::chrono::seconds kEpisodeGap{5};
// How often a drain looks whether the running calls have been answered.
constexpr std::chrono::milliseconds kDrainPoll{50};
// How long the last answers of a drain may take to be written.
constexpr std::chrono::seconds kLastWrites{2};

const mcp::RpcError kShuttingDown{
    mcp::kServerShuttingDown,
    "Server is shutting down — the request was aborted before it finished; an operation call "
    "may still have been carried out by the API."};

// Every session's calls run on one worker group, so that an idle session
// owns no thread: each session may run 5 upstream calls at once, and the
// group lets several busy sessions do so before they take turns.
mcp::SessionHost WithWorkerGroup(mcp::SessionHost host) {
  if (!host.options.group) {
    host.options.group = std::make_shared<workers::WorkerGroup>(
        workers::WorkerGroup::Options{.upstream_threads = 8 * std::max(host.options.workers, 1),
                                      .local_threads = 2 * std::max(host.options.local_workers, 1),
                                      .call_timeout = host.options.call_timeout});
  }
  return host;
}

bool OutOfDescriptors(const boost::system::error_code& ec) {
  namespace errc = boost::system::errc;
  return ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system ||
         ec == errc::no_buffer_space || ec == errc::not_enough_memory;
}

// Idle sessions are looked for at a tenth of the idle time, so that one is
// ended at most a tenth late, and at least every options.idle_sweep.
std::chrono::milliseconds SweepPeriod(const HttpOptions& options) {
  auto tenth = std::chrono::duration_cast<std::chrono::milliseconds>(options.session_idle) / 10;
  return std::max(std::min(tenth, options.idle_sweep), std::chrono::milliseconds(10));
}

std::shared_ptr<const SignIn> MakeSignIn(const HttpOptions& options) {
  if (!options.sign_in) return nullptr;
  std::shared_ptr<TokenVerifier> verifier = options.token_verifier;
  if (!verifier) {
    // A request waits for the issuer's keys at most this long, and the
    // network thread with it: keys are read once, then on a new key id at
    // most once a minute.
    verifier = std::make_shared<JwtVerifier>(
        JwtRules{.issuer = options.sign_in->issuer,
                 .resource = options.sign_in->resource,
                 .client_id = options.sign_in->introspection_client_id,
                 .client_secret = options.sign_in->introspection_client_secret},
        http::NewCurlClient({.timeout = std::chrono::seconds(5), .max_body_bytes = 1 << 20}));
  }
  return std::make_shared<SignIn>(*options.sign_in, std::move(verifier));
}

}  // namespace

HttpServer::HttpServer(HttpOptions options, mcp::SessionHost host)
    : options_(std::move(options)),
      // Listeners are capped and ended when idle as sessions are.
      host_(mcp::WithSubscriptions(
          WithWorkerGroup(std::move(host)),
          {.max_listeners = options_.max_sessions,
           .idle = std::chrono::duration_cast<std::chrono::milliseconds>(options_.session_idle),
           .keep_alive = options_.listen_keep_alive})),
      replay_(std::make_shared<ReplayBudget>(options_.replay)),
      sessions_(options_.max_sessions, options_.session_idle,
                [this](std::string id, std::string subject) {
                  return ClientSession::Start(std::move(id), host_, io_.get_executor(), replay_,
                                              std::move(subject));
                }),
      endpoint_(GuardRules{.loopback_listener = IsLoopbackHost(options_.host),
                           .origins = options_.origins,
                           .token = options_.token,
                           .sign_in = MakeSignIn(options_)},
                sessions_, options_.forward_headers,
                {.hub = host_.options.subscriptions, .executor = io_.get_executor()}) {}

HttpServer::~HttpServer() {
  // Connections destroyed from here on only take themselves off the list.
  phase_ = Phase::kStopped;
  // The sessions end before the network objects they post to.
  sessions_.EndAll();
  EndListeners();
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
    phase_ = Phase::kStopped;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    sweep_.cancel();
    accept_retry_.cancel();
    drain_timer_.cancel();
    sessions_.EndAll();
    EndListeners();
    io_.stop();
  });
}

void HttpServer::Drain() {
  net::post(io_, [this] {
    if (phase_ == Phase::kServing) return BeginDrain();
    if (phase_ == Phase::kDraining) return EndDrain();
    if (phase_ == Phase::kClosing) Stop();
  });
}

void HttpServer::Accept() {
  acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || phase_ != Phase::kServing) return;
    if (ec) return OnAcceptError(ec);
    accept_backoff_ = std::chrono::milliseconds(0);
    Admit(std::move(socket));
    Accept();
  });
}

void HttpServer::Admit(tcp::socket socket) {
  // At the cap, the connection that has waited longest for a request gives
  // way: a socket that sends nothing, or sits idle on keep-alive, must not
  // keep a client out.
  if (connections_.size() >= options_.max_connections && CloseFresh(1) == 0) {
    boost::system::error_code ignored;
    socket.close(ignored);
    return;
  }
  const uint64_t serial = ++last_serial_;
  ConnectionLimits limits{.body_limit = options_.body_limit,
                          .first_request_timeout = options_.first_request_timeout,
                          .body_timeout = options_.body_timeout,
                          .read_timeout = options_.read_timeout,
                          .write_timeout = options_.write_timeout};
  auto conn = std::make_shared<Connection>(
      std::move(socket), limits,
      [this](const std::shared_ptr<Connection>& c, Request& req) { endpoint_.Handle(c, req); },
      [this, serial] {
        connections_.erase(serial);
        if (phase_ == Phase::kClosing && connections_.empty()) io_.stop();
      });
  connections_.emplace(serial, conn);
  conn->Start();
}

void HttpServer::OnAcceptError(const boost::system::error_code& ec) {
  if (!OutOfDescriptors(ec)) {
    // A connection that went away before it was accepted, and the like.
    return Accept();
  }
  const Clock::time_point now = Clock::now();
  if (!last_fd_failure_ || now - *last_fd_failure_ > kEpisodeGap) {
    Log("http: out of file descriptors (limit " + std::to_string(DescriptorLimit()) +
        "); closing idle connections");
  }
  last_fd_failure_ = now;
  // The pending connection stays queued in the kernel, so accepting again
  // at once would fail again at once: wait, longer while nothing can be
  // freed.
  if (CloseFresh(kClosedPerTry) > 0) {
    accept_backoff_ = kFirstBackoff;
  } else {
    accept_backoff_ = std::min(std::max(accept_backoff_ * 2, kFirstBackoff), kLongestBackoff);
  }
  accept_retry_.expires_after(accept_backoff_);
  accept_retry_.async_wait([this](boost::system::error_code wait_ec) {
    if (!wait_ec && phase_ == Phase::kServing) Accept();
  });
}

size_t HttpServer::CloseFresh(size_t count) {
  std::vector<std::shared_ptr<Connection>> idle;
  for (const auto& [serial, weak] : connections_) {
    auto conn = weak.lock();
    if (conn && !conn->closed() && conn->IdleSince()) idle.push_back(std::move(conn));
  }
  count = std::min(count, idle.size());
  std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
                    [](const auto& a, const auto& b) { return *a->IdleSince() < *b->IdleSince(); });
  idle.resize(count);
  // Closing takes each out of connections_, so not while iterating it.
  for (const auto& conn : idle) conn->Close();
  return idle.size();
}

void HttpServer::ScheduleSweep() {
  sweep_.expires_after(SweepPeriod(options_));
  sweep_.async_wait([this](boost::system::error_code ec) {
    if (ec || phase_ != Phase::kServing) return;
    sessions_.EndIdle(Clock::now());
    ScheduleSweep();
  });
}

void HttpServer::BeginDrain() {
  phase_ = Phase::kDraining;
  drain_end_ = Clock::now() + options_.drain;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  accept_retry_.cancel();
  sweep_.cancel();
  endpoint_.Refuse(drain_end_);
  // Listeners hear at once that the server is going: their clients may
  // listen elsewhere while the calls finish.
  EndListeners();
  Log("http: shutting down: new requests get 503; running calls have " +
      std::to_string(options_.drain.count()) + " s to finish");
  WatchDrain();
}

void HttpServer::EndListeners() {
  if (host_.options.subscriptions) host_.options.subscriptions->EndAll();
}

void HttpServer::WatchDrain() {
  const Clock::time_point now = Clock::now();
  if (!sessions_.AwaitsAnswers() || now >= drain_end_) return EndDrain();
  drain_timer_.expires_at(std::min(now + kDrainPoll, drain_end_));
  drain_timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec && phase_ == Phase::kDraining) WatchDrain();
  });
}

void HttpServer::EndDrain() {
  phase_ = Phase::kClosing;
  drain_timer_.cancel();
  size_t unanswered = 0;
  sessions_.ForEach(
      [&](ClientSession& s) { unanswered += s.transport().FailExpected(kShuttingDown); });
  // Connections close once their last answer is written; idle ones now.
  std::vector<std::shared_ptr<Connection>> open;
  for (const auto& [serial, weak] : connections_) {
    if (auto conn = weak.lock()) open.push_back(std::move(conn));
  }
  for (const auto& conn : open) conn->Shut();
  sessions_.EndAll();
  Log("http: stopped; " + std::to_string(unanswered) +
      " call(s) still running were answered that the server is shutting down");
  StopWhenClosed();
}

void HttpServer::StopWhenClosed() {
  if (connections_.empty()) return io_.stop();
  // A client that does not read its answer holds nobody up for long.
  drain_timer_.expires_after(kLastWrites);
  drain_timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec) io_.stop();
  });
}

}  // namespace korvel::httpd
