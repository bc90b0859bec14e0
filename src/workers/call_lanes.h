// The lanes tool calls run on. Calls that reach the upstream may take
// minutes, so they have a bounded pool of their own; calls the server
// answers by itself have a small pool apart, so they never wait behind
// upstream calls. A call that finds its lane's queue full is left with the
// caller, which refuses it: the reader never runs a call itself. The lanes run on a worker
// group's threads, shared with other sessions or the session's own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "workers/group_pool.h"
#include "workers/worker_group.h"

namespace korvel::workers {

class CallLanes {
 public:
  using Task = GroupPool::Task;
  using Posted = GroupPool::Posted;

  struct Options {
    int upstream_workers;   // upstream calls running at once
    size_t upstream_queue;  // upstream calls waiting for a worker
    int local_workers;      // local calls running at once
    size_t local_queue;     // local calls waiting for a worker
  };
  // group: the threads to run on; it must outlive the lanes.
  CallLanes(Options opts, WorkerGroup& group);
  // Drops the queued tasks and waits for the running ones.
  ~CallLanes();
  CallLanes(const CallLanes&) = delete;
  CallLanes& operator=(const CallLanes&) = delete;

  // Starts every lane's workers. on_drained is called once, on the last
  // worker of all to leave after Close() or Abort(). Call at most once.
  void Start(std::function<void()> on_drained);

  enum class Lane { kUpstream, kLocal };
  // Queues task on its lane when there is room, taking it from the argument.
  // kFull (task left with the caller): the lane's queue is full.
  // kClosed (likewise): the lanes are closed.
  Posted TryPost(Lane lane, Task& task);

  // Lets every lane finish its queued tasks, then its workers leave.
  void Close();
  // Drops every queued task; the workers leave after their current task.
  void Abort();
  // Waits for every worker to leave (after Close or Abort).
  void Join();

 private:
  const Options opts_;
  // Declared ahead of the pools: their last workers still use these.
  std::atomic<int> running_pools_{0};
  std::function<void()> on_drained_;
  GroupPool upstream_;
  GroupPool local_;
};

}  // namespace korvel::workers
