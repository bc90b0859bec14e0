// A cancellation context for one call: handlers and the HTTP client poll it
// or register a callback, so that SIGINT/SIGTERM or the call's deadline can
// abort work in flight, and the deadline it is cancelled at, so that work
// can tell beforehand whether it would still fit. It carries nothing else.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace korvel {

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Marks the context cancelled and runs the registered callbacks once.
  // Safe to call from any thread, any number of times.
  void Cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Runs fn when the context is cancelled (at once if it already is).
  void OnCancel(std::function<void()> fn) const;

  // Records when the context will be cancelled for running out of time.
  // Set by whatever enforces the limit, before the work starts; safe from
  // any thread.
  void SetDeadline(std::chrono::steady_clock::time_point at) {
    deadline_.store(at.time_since_epoch().count(), std::memory_order_release);
  }
  // That time; nullopt when there is no limit.
  std::optional<std::chrono::steady_clock::time_point> deadline() const {
    auto ticks = deadline_.load(std::memory_order_acquire);
    if (ticks == kNoDeadline) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
  }

  // A context that is never cancelled, for callers outside any request.
  static const Context& Background();

 private:
  static constexpr std::chrono::steady_clock::rep kNoDeadline =
      std::numeric_limits<std::chrono::steady_clock::rep>::max();

  std::atomic<bool> cancelled_{false};
  std::atomic<std::chrono::steady_clock::rep> deadline_{kNoDeadline};
  mutable std::mutex mu_;
  mutable std::vector<std::function<void()>> callbacks_;
};

}  // namespace korvel
