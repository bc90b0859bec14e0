// Ends tool calls that take too long: once the limit has passed since a
// call was watched (when its request arrived), its context is cancelled
// (which aborts its HTTP request) and its expiry callback runs, from one
// thread of the watch's own that starts with the first call watched.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "util/context.h"

namespace korvel::workers {

class DeadlineWatch {
 public:
  using Ticket = uint64_t;

  // limit: how long a call may run; zero or less watches nothing.
  explicit DeadlineWatch(std::chrono::milliseconds limit) : limit_(limit) {}
  ~DeadlineWatch() { Stop(); }
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;

  std::chrono::milliseconds limit() const { return limit_; }

  // Starts the clock for the call whose context is ctx, and sets ctx's
  // deadline to when it will run out. When the limit
  // passes first, on_expiry, if any, is called on the watch's thread, and
  // then ctx is cancelled. Returns the ticket to end the watch with; 0 when
  // there is no limit.
  Ticket Watch(std::shared_ptr<Context> ctx, std::function<void()> on_expiry = nullptr);
  // Ends the watch of a call. Returns true when its limit passed first, so
  // that its context was cancelled by the watch.
  bool Unwatch(Ticket ticket);
  // Ends the watching thread; calls still watched are never cancelled by it.
  // Idempotent.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point deadline;
    std::shared_ptr<Context> ctx;
    std::function<void()> on_expiry;
  };

  void Run(std::stop_token stop);

  const std::chrono::milliseconds limit_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  // Every call has the same limit, so ticket order is deadline order.
  std::map<Ticket, Entry> watched_;  // guarded by mu_
  std::set<Ticket> expired_;         // cancelled, not yet unwatched; guarded by mu_
  Ticket next_ = 1;                  // guarded by mu_
  bool stopped_ = false;             // guarded by mu_
  std::jthread thread_;              // started under mu_
};

}  // namespace korvel::workers
