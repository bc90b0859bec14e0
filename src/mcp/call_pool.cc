/*
 * Workers loop in Work, taking tasks from the front of queue_ under mu_ and running them with the
 * lock released. The idle_ count lets HasRoom admit capacity_ tasks plus one for each idle worker,
 * and a worker that becomes idle wakes one blocked Post through room_cv_. After Close the loop
 * ends once the queue is empty; Abort empties it first, and the last worker to leave calls
 * on_drained_.
 */
#include "mcp/call_pool.h"

namespace korvel::mcp {

CallPool::~CallPool() {
  Abort();
  Join();
}

void CallPool::Start(int workers, std::function<void()> on_drained) {
  on_drained_ = std::move(on_drained);
  // A request for zero or fewer workers still gets one, so queued tasks are always taken.
  workers = std::max(workers, 1);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set before any thread starts, so an early leaver cannot bring running_ to zero while other
    // workers are still uncounted.
    running_ = workers;
  }
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

CallPool::Posted CallPool::TryPost(Task& task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return Posted::kClosed;
    if (!HasRoom()) return Posted::kFull;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return Posted::kQueued;
}

CallPool::Posted CallPool::Post(Task& task) {
  {
    std::unique_lock<std::mutex> lock(mu_);
    room_cv_.wait(lock, [this] { return closed_ || HasRoom(); });
    if (closed_) return Posted::kClosed;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return Posted::kQueued;
}

// With capacity 2 and 3 idle workers, up to 5 tasks may wait, since each idle worker takes one as
// soon as it wakes.
bool CallPool::HasRoom() const { return queue_.size() < capacity_ + idle_; }

void CallPool::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  room_cv_.notify_all();
}

void CallPool::Abort() {
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
  room_cv_.notify_all();
  // dropped is destroyed here, outside the lock: a task's captures may take
  // locks of their own when released.
}

void CallPool::Join() {
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
}

void CallPool::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    ++idle_;
    // Counting this worker as idle raises HasRoom's limit by one, so one Post blocked for room may
    // go ahead.
    room_cv_.notify_one();
    cv_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    --idle_;
    // Closing does not stop a worker while tasks remain: after Close the queue is emptied task by
    // task, and only Abort, which swaps it away, ends the loop at once.
    if (queue_.empty()) break;  // closed and nothing left
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release the call's captures before taking the lock again
    lock.lock();
  }
  const bool last = --running_ == 0;
  lock.unlock();
  // Only the worker that brings running_ to zero calls it, and it does so after releasing mu_.
  if (last && on_drained_) on_drained_();
}

}  // namespace korvel::mcp
