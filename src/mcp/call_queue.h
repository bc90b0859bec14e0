// What a call lane offers the session: a bounded queue of tool calls and a
// limit on how many run at once. CallPool runs them on threads of its own,
// GroupPool on threads shared by every session of the process.
#pragma once

#include <functional>

namespace korvel::mcp {

class CallQueue {
 public:
  using Task = std::function<void()>;
  enum class Posted { kQueued, kFull, kClosed };

  virtual ~CallQueue() = default;

  // Lets up to `workers` tasks (at least one) run at once. on_drained is
  // called once, when the last task has left after Close() or Abort(). Call
  // at most once.
  virtual void Start(int workers, std::function<void()> on_drained) = 0;
  // Queues task, taking it from the argument, when there is room. On kFull
  // and kClosed task is left with the caller.
  virtual Posted TryPost(Task& task) = 0;
  // Like TryPost, but waits for room instead of answering kFull: returns
  // kQueued, or kClosed (task left with the caller) once closed or aborted.
  virtual Posted Post(Task& task) = 0;
  // Lets the queued tasks run, then ends.
  virtual void Close() = 0;
  // Drops the queued tasks; the running ones finish.
  virtual void Abort() = 0;
  // Waits for the running tasks to return (after Close or Abort).
  virtual void Join() = 0;
};

}  // namespace korvel::mcp
