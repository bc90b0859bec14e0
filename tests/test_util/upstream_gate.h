// Holds upstream handlers (of a FakeUpstream route or a FakeHttpClient
// reply) until the test releases them, and tells the test when one has
// arrived, so that a test acts on an observed event, never after a sleep.
// Held in a shared_ptr, a gate outlives a handler still held on a worker
// when the test body returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "test_util/fake_http_client.h"

namespace korvel::testing {

class UpstreamGate {
 public:
  // A handler still held when the gate goes is let go, so that a failed
  // test never hangs its server.
  ~UpstreamGate() { Release(); }

  // Called by a handler: counts it as arrived, then waits for Release (at
  // most kBound).
  void Hold() {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait_for(lock, kBound, [&] { return released_; });
  }
  // Waits until `count` handlers have arrived; false after kBound.
  bool WaitArrived(size_t count = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] { return arrived_ >= count; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

  // A gate that holds every request of upstream, each then answered 200
  // with "[]".
  static std::shared_ptr<UpstreamGate> On(FakeHttpClient& upstream) {
    auto gate = std::make_shared<UpstreamGate>();
    upstream.Respond([gate](const http::HttpRequest&) {
      gate->Hold();
      return FakeHttpClient::Reply(FakeHttpClient::Text(200, "200 OK", "[]"));
    });
    return gate;
  }

  static constexpr std::chrono::seconds kBound{20};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t arrived_ = 0;     // guarded by mu_
  bool released_ = false;  // guarded by mu_
};

}  // namespace korvel::testing
