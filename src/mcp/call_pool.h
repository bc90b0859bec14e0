// Runs tool calls on a fixed set of worker threads fed by a bounded queue, so
// a slow call (an upstream request may take minutes) neither holds up the
// reading of further messages nor lets calls pile up without limit.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "mcp/call_queue.h"

namespace korvel::mcp {

class CallPool : public CallQueue {
 public:
  // capacity counts the calls waiting for a worker beyond the idle ones,
  // not the running ones: a pool of capacity 0 only hands calls to idle
  // workers.
  explicit CallPool(size_t capacity) : capacity_(capacity) {}
  ~CallPool() override;
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  // Starts `workers` threads (at least one). on_drained is called once, on
  // the last worker to leave after Close() or Abort(). Call at most once.
  void Start(int workers, std::function<void()> on_drained) override;

  // Queues task, taking it from the argument, when there is room. On kFull
  // and kClosed task is left with the caller.
  Posted TryPost(Task& task) override;
  // Like TryPost, but waits for room instead of answering kFull: returns
  // kQueued, or kClosed (task left with the caller) once the pool is closed
  // or aborted.
  Posted Post(Task& task) override;

  // Lets the workers finish every queued task, then leave.
  void Close() override;
  // Drops the queued tasks; the workers leave after their current task.
  void Abort() override;
  // Waits for every worker to leave (after Close or Abort).
  void Join() override;

 private:
  void Work();
  bool HasRoom() const;  // needs mu_

  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;       // tells workers of a task or of closing
  std::condition_variable room_cv_;  // tells Post of room or of closing
  std::deque<Task> queue_;           // guarded by mu_
  bool closed_ = false;              // guarded by mu_
  int running_ = 0;                  // workers not yet left; guarded by mu_
  size_t idle_ = 0;                  // workers waiting for a task; guarded by mu_
  std::function<void()> on_drained_;
  std::vector<std::thread> workers_;
};

}  // namespace korvel::mcp
