// One session's call lane on a worker group's threads (thread_pool.h): the
// session keeps its own bounded queue and its own limit on calls running at
// once, while owning no thread. Each queued call becomes one job on the
// shared pool; a lane with more calls waiting posts its next job behind the
// other sessions' jobs, so no session holds the shared threads for long.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "workers/thread_pool.h"

namespace korvel::workers {

class GroupPool {
 public:
  using Task = std::function<void()>;
  enum class Posted { kQueued, kFull, kClosed };

  // capacity counts the calls waiting beyond the free places of the limit,
  // not the running ones: a pool of capacity 0 takes a call only when it
  // may run at once. threads must outlive every job it is given.
  GroupPool(ThreadPool& threads, size_t capacity);
  // Drops the queued tasks and waits for the running ones.
  ~GroupPool();
  GroupPool(const GroupPool&) = delete;
  GroupPool& operator=(const GroupPool&) = delete;

  // Lets up to `workers` tasks (at least one) run at once. on_drained is
  // called once, when the last task has left after Close() or Abort(). Call
  // at most once.
  void Start(int workers, std::function<void()> on_drained);
  // Queues task, taking it from the argument, when there is room. On kFull
  // and kClosed task is left with the caller.
  Posted TryPost(Task& task);
  // Lets the queued tasks run, then ends.
  void Close();
  // Drops the queued tasks; the running ones finish.
  void Abort();
  // Waits for the running tasks (and a queue being drained after Close);
  // on_drained is not called once this has returned.
  void Join();

 private:
  struct State;
  // Posts jobs for the queued tasks no job will take yet, up to the limit.
  static void Kick(const std::shared_ptr<State>& s);  // needs s->mu
  // Runs one queued task, then posts itself again if more are queued.
  static void RunOne(const std::shared_ptr<State>& s);
  // Calls on_drained once closed with nothing queued or running.
  static void CheckDrained(State& s, std::unique_lock<std::mutex>& lock);

  // Shared with the jobs on the pool, which may run after this has gone.
  const std::shared_ptr<State> state_;
};

}  // namespace korvel::workers
