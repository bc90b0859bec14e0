#include "workers/deadline_watch.h"

#include <vector>

namespace korvel::workers {

DeadlineWatch::Ticket DeadlineWatch::Watch(std::shared_ptr<Context> ctx,
                                           std::function<void()> on_expiry) {
  if (limit_ <= std::chrono::milliseconds::zero()) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  Ticket ticket = next_++;
  const Clock::time_point deadline = Clock::now() + limit_;
  ctx->SetDeadline(deadline);
  watched_.emplace(ticket, Entry{deadline, std::move(ctx), std::move(on_expiry)});
  if (!stopped_ && !thread_.joinable()) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  }
  if (watched_.size() == 1) cv_.notify_all();
  return ticket;
}

bool DeadlineWatch::Unwatch(Ticket ticket) {
  if (ticket == 0) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (watched_.erase(ticket) > 0) return false;
  return expired_.erase(ticket) > 0;
}

void DeadlineWatch::Stop() {
  std::jthread thread;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    thread = std::move(thread_);
  }
  // Joined outside the lock, which the thread needs to see the stop.
  if (thread.joinable()) {
    thread.request_stop();
    thread.join();
  }
}

void DeadlineWatch::Run(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop.stop_requested()) {
    if (watched_.empty()) {
      cv_.wait(lock, stop, [this] { return !watched_.empty(); });
      continue;
    }
    const Clock::time_point deadline = watched_.begin()->second.deadline;
    if (Clock::now() < deadline) {
      // Calls watched meanwhile have later deadlines: only the time or a
      // stop ends this wait.
      cv_.wait_until(lock, stop, deadline, [] { return false; });
      continue;
    }
    std::vector<Entry> due;
    const Clock::time_point now = Clock::now();
    while (!watched_.empty() && watched_.begin()->second.deadline <= now) {
      auto first = watched_.begin();
      expired_.insert(first->first);
      due.push_back(std::move(first->second));
      watched_.erase(first);
    }
    // Outside the lock: cancelling runs the calls' callbacks. The expiry
    // callbacks go first, so that the calls of this round still queued are
    // answered before cancelling the running ones frees threads that could
    // start them.
    lock.unlock();
    for (Entry& entry : due) {
      if (entry.on_expiry) entry.on_expiry();
    }
    for (Entry& entry : due) entry.ctx->Cancel();
    due.clear();
    lock.lock();
  }
}

}  // namespace korvel::workers
