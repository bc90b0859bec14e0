// A cancellation context for one call: handlers and the HTTP client poll it
// or register a callback, so that SIGINT/SIGTERM or the call's deadline can
// abort work in flight. It carries nothing else.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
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

  // A context that is never cancelled, for callers outside any request.
  static const Context& Background();

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mu_;
  mutable std::vector<std::function<void()>> callbacks_;
};

}  // namespace korvel
