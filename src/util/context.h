// A cancellation context for one request: handlers and the HTTP client poll
// it or register a callback so that SIGINT/SIGTERM can abort work in flight.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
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

  // Header fields (upstream name, value) that the operation requests of
  // this request carry in place of configured ones: a client's own
  // credentials, forwarded with its call. Set before the context is shared;
  // they live and die with it.
  using Fields = std::vector<std::pair<std::string, std::string>>;
  void SetUpstreamFields(Fields fields) { upstream_fields_ = std::move(fields); }
  const Fields& upstream_fields() const { return upstream_fields_; }

 private:
  Fields upstream_fields_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mu_;
  mutable std::vector<std::function<void()>> callbacks_;
};

}  // namespace korvel
