/*
 * A single thread takes lines from queue_ in order and hands each to send_ with mu_ released, so
 * Post never waits on the output.
 */
#include "mcp/notifier.h"

#include "util/log.h"

namespace korvel::mcp {

void Notifier::Start() {
  thread_ = std::thread([this] { Run(); });
}

bool Notifier::Post(std::string line) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(line));
  }
  cv_.notify_one();
  return true;
}

void Notifier::Stop(bool drain) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!stopping_) {
      stopping_ = true;
      // Only the first Stop sets drain_, so a later Stop cannot change its choice; Abandon still
      // forces drain_ off.
      drain_ = drain;
    }
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Notifier::Abandon() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    drain_ = false;
    queue_.clear();
  }
  cv_.notify_all();
}

void Notifier::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // An empty queue after waking means stopping with nothing left. Stopping without drain ends at
    // once, even with lines still queued.
    if (queue_.empty() || (stopping_ && !drain_)) return;
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (auto sent = send_(line); !sent) {
      Log("Error writing notification: " + sent.error().message());
    }
    lock.lock();
  }
}

}  // namespace korvel::mcp
