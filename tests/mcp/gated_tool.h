// A slow tool for concurrency tests: each call, keyed by its "k" argument,
// records that it started and then blocks until the test releases it or its
// context is cancelled. Its answer says which of the two happened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "mcp/tool.h"

namespace korvel::testing {

class GatedTool {
 public:
  // Answers "done <k>" once released, "cancelled <k>" once its context is
  // cancelled.
  mcp::ServerTool Tool(std::string name = "slow") {
    return {{std::move(name), "blocks until released", R"({"type":"object"})"},
            [this](const Context& ctx, const mcp::CallRequest& req)
                -> std::expected<mcp::ToolResult, std::string> { return Run(ctx, req); }};
  }

  // Waits until at least n calls have started; false when the safety-net
  // timeout expires first.
  bool WaitStarted(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kSafety, [&] { return started_.size() >= n; });
  }
  std::set<std::string> Started() {
    std::lock_guard<std::mutex> lock(mu_);
    return started_;
  }
  std::set<std::string> Cancelled() {
    std::lock_guard<std::mutex> lock(mu_);
    return cancelled_;
  }
  void Release(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    released_.insert(key);
    cv_.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard<std::mutex> lock(mu_);
    release_all_ = true;
    cv_.notify_all();
  }

 private:
  static constexpr std::chrono::seconds kSafety{20};

  std::expected<mcp::ToolResult, std::string> Run(const Context& ctx, const mcp::CallRequest& req) {
    const boost::json::object* args = req.arguments.if_object();
    const boost::json::value* k = args ? args->if_contains("k") : nullptr;
    const std::string key = k && k->is_string() ? std::string(k->get_string()) : "";
    // Recorded by the callback, which runs inside the cancelling call, so
    // the test sees it as soon as the cancel has been delivered.
    ctx.OnCancel([this, key] {
      std::lock_guard<std::mutex> lock(mu_);
      cancelled_.insert(key);
      cv_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu_);
    started_.insert(key);
    cv_.notify_all();
    // A generous limit keeps a broken server from hanging the test run.
    cv_.wait_for(lock, 2 * kSafety,
                 [&] { return release_all_ || released_.count(key) || ctx.cancelled(); });
    if (ctx.cancelled()) return mcp::ToolResult::Text("cancelled " + key);
    return mcp::ToolResult::Text("done " + key);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> started_;
  std::set<std::string> released_;
  std::set<std::string> cancelled_;
  bool release_all_ = false;
};

// A tools/call line for the tool `name` with arguments {"k": key} and id.
inline std::string GatedCall(int id, const std::string& key, const std::string& name = "slow") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":")" + name + R"(","arguments":{"k":")" + key +
         R"("}}})";
}

}  // namespace korvel::testing
