// One session's call lane on threads shared by every session (thread_pool.h):
// the session keeps its own bounded queue and its own limit on calls running
// at once, while owning no thread. Each queued call becomes one job on the
// shared pool; a lane with more calls waiting posts its next job behind the
// other sessions' jobs, so no session holds the shared threads for long.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "mcp/call_queue.h"
#include "mcp/thread_pool.h"

namespace korvel::mcp {

class GroupPool : public CallQueue {
 public:
  // capacity counts the calls waiting beyond the free places of the limit,
  // as CallPool's does. threads must outlive every job it is given.
  GroupPool(ThreadPool& threads, size_t capacity);
  // Drops the queued tasks and waits for the running ones.
  ~GroupPool() override;
  GroupPool(const GroupPool&) = delete;
  GroupPool& operator=(const GroupPool&) = delete;

  void Start(int workers, std::function<void()> on_drained) override;
  Posted TryPost(Task& task) override;
  Posted Post(Task& task) override;
  void Close() override;
  void Abort() override;
  // Waits for the running tasks (and a queue being drained after Close);
  // on_drained is not called once this has returned.
  void Join() override;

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

}  // namespace korvel::mcp
