#include "test_util/fake_upstream.h"

#include <gtest/gtest.h>

#include <chrono>

namespace korvel::testing {

FakeUpstream::FakeUpstream() { Listen(0); }

FakeUpstream::~FakeUpstream() { Stop(); }

std::string FakeUpstream::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeUpstream::Listen(int port) {
  server_ = std::make_unique<httplib::Server>();
  server_->set_keep_alive_max_count(1000);
  // Headers and body go out in separate writes; without this the second one
  // waits for the client's delayed ACK (some 40 ms per request).
  server_->set_tcp_nodelay(true);
  // The server reads a request's body only on the way to a method handler, so
  // the usual methods go through catch-all handlers; any other method is
  // answered before routing (it has no body the server would read).
  auto route = [this](const httplib::Request& req, httplib::Response& res) { Route(req, res); };
  const std::string any_path = "[\\s\\S]*";
  server_->Get(any_path, route);  // also HEAD
  server_->Post(any_path, route);
  server_->Put(any_path, route);
  server_->Patch(any_path, route);
  server_->Delete(any_path, route);
  server_->Options(any_path, route);
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    static const std::set<std::string> kRouted = {"GET",   "HEAD",   "POST",   "PUT",
                                                  "PATCH", "DELETE", "OPTIONS"};
    if (kRouted.count(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    Route(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (!server_->bind_to_port("127.0.0.1", port)) {
    ADD_FAILURE() << "fake upstream: cannot bind port " << port;
  }
  thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
  // stop() does nothing until the server runs: wait, or Stop() could hang.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FakeUpstream::Stop() {
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void FakeUpstream::Start() {
  if (!server_) Listen(port_);
}

void FakeUpstream::Handle(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  std::string key = method + " " + path;
  for (auto& [k, h] : routes_) {
    if (k == key) {
      h = std::move(handler);
      return;
    }
  }
  routes_.emplace_back(key, std::move(handler));
}

void FakeUpstream::SetDocument(std::string body, std::string content_type) {
  Handle("GET", "/openapi.json",
         [body = std::move(body), content_type = std::move(content_type)](const httplib::Request&,
                                                                          httplib::Response& res) {
           res.status = 200;
           res.set_content(body, content_type.c_str());
         });
}

void FakeUpstream::AllowUnexpected(bool allow) {
  std::lock_guard<std::mutex> lock(mu_);
  allow_unexpected_ = allow;
}

void FakeUpstream::Route(const httplib::Request& req, httplib::Response& res) {
  Recorded rec;
  rec.method = req.method;
  rec.target = req.target;
  size_t q = req.target.find('?');
  rec.path = req.target.substr(0, q);
  if (q != std::string::npos) rec.query = req.target.substr(q + 1);
  rec.body = req.body;
  rec.headers = req.headers;
  Handler handler;
  bool allow = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    client_ports_.insert(req.remote_port);
    std::string key = rec.method + " " + rec.path;
    for (auto& [k, h] : routes_) {
      if (k == key) handler = h;
    }
    allow = allow_unexpected_;
    requests_.push_back(rec);
  }
  if (handler) {
    handler(req, res);
    return;
  }
  if (!allow)
    ADD_FAILURE() << "fake upstream: unexpected request " << rec.method << " " << rec.target;
  res.status = 404;
  res.set_content("no route", "text/plain");
}

std::vector<FakeUpstream::Recorded> FakeUpstream::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FakeUpstream::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

size_t FakeUpstream::connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return client_ports_.size();
}

}  // namespace korvel::testing

// The server library is not built with the thread sanitizer, so the sanitizer
// cannot see how its worker threads synchronise (its shared parsers and
// locale caches) and reports races inside it that are not ours. Tests that
// run a fake upstream ignore races reported within that library only.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
