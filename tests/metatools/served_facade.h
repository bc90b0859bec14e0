// The facade as an agent meets it: its meta-tools served by a real
// mcp::Server over in-memory streams, and an upstream whose requests are
// held until the test lets them go or their context is cancelled.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "mcp/server.h"
#include "mcp/test_streams.h"
#include "metatools/facade.h"
#include "test_util/fake_http_client.h"

namespace korvel::metatools::testing {

class Served {
 public:
  // Binds facade to a server with opts and serves its meta-tools.
  Served(std::shared_ptr<Facade> facade, mcp::ServerOptions opts = {})
      : facade_(std::move(facade)), server_("t", "1", opts) {
    facade_->Bind(&server_);
    server_.SetTools(facade_->Tools());
    serve_.emplace(server_);
  }
  ~Served() {
    serve_.reset();
    facade_->Bind(nullptr);
  }

  korvel::testing::ServeInBackground& serve() { return *serve_; }

  // Sends one line without waiting for its answer.
  void Send(const std::string& line) { serve_->in().SendLine(line); }
  // Sends one line and returns the next line of output, its answer when
  // nothing else is in flight.
  std::string Ask(const std::string& line) {
    size_t seen = serve_->out().Lines().size();
    Send(line);
    EXPECT_TRUE(serve_->out().WaitForLines(seen + 1)) << line;
    std::vector<std::string> lines = serve_->out().Lines();
    return lines.size() > seen ? lines[seen] : "";
  }

 private:
  std::shared_ptr<Facade> facade_;
  mcp::Server server_;
  std::optional<korvel::testing::ServeInBackground> serve_;
};

// A tools/call line for tool with arguments given as JSON text.
inline std::string ToolCall(int id, const std::string& tool, const std::string& args = "{}") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + args + "}}";
}

// The text of a tools/call answer line ("" for any other line).
inline std::string AnswerText(const std::string& line) {
  boost::json::value v = korvel::testing::ParseLine(line);
  const boost::json::value* result = v.is_object() ? v.as_object().if_contains("result") : nullptr;
  if (!result || !result->as_object().contains("content")) return "";
  return std::string(result->at("content").at(0).at("text").as_string());
}

// Holds every request until ReleaseAll() or until its context is cancelled,
// which answers it as the HTTP client does ("context canceled").
class HeldUpstream {
 public:
  korvel::testing::FakeHttpClient::Responder Responder() {
    return [this](const http::HttpRequest& req) { return Hold(req); };
  }
  // Waits until n requests are held; false when the safety net expires.
  bool WaitHeld(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return held_ >= n; });
  }
  size_t held() {
    std::lock_guard<std::mutex> lock(mu_);
    return held_;
  }
  void ReleaseAll() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  korvel::testing::FakeHttpClient::Reply Hold(const http::HttpRequest& req) {
    req.ctx->OnCancel([this] {
      std::lock_guard<std::mutex> lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu_);
    ++held_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(40), [&] { return released_ || req.ctx->cancelled(); });
    if (req.ctx->cancelled()) {
      return std::unexpected(http::HttpError(http::HttpError::Stage::kSend, "context canceled"));
    }
    return korvel::testing::FakeHttpClient::Text(200, "200 OK", "ok");
  }

  std::mutex mu_;
  std::condition_variable cv_;
  size_t held_ = 0;
  bool released_ = false;
};

}  // namespace korvel::metatools::testing
