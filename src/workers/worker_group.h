// The threads that every session of one process runs its tool calls on,
// when the sessions are many (the HTTP endpoint): a pool for calls that reach
// the upstream, a small one apart for calls the server answers by itself, and
// one watch of the call timeout. A session then owns no thread at all.
#pragma once

#include <chrono>
#include <memory>

#include "workers/deadline_watch.h"
#include "workers/thread_pool.h"

namespace korvel::workers {

class WorkerGroup {
 public:
  struct Options {
    int upstream_threads = 40;  // a session runs at most its own limit of them
    int local_threads = 4;      // a session runs at most its own limit of them
    // How long an upstream call may run; zero: no limit.
    std::chrono::milliseconds call_timeout{std::chrono::minutes(10)};
  };
  explicit WorkerGroup(Options opts);
  // Runs what is still posted (sessions being let go included), then joins
  // the threads. No session may still use the group.
  ~WorkerGroup() = default;
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;

  ThreadPool& upstream() { return upstream_; }
  ThreadPool& local() { return local_; }
  DeadlineWatch& deadlines() { return deadlines_; }

  // Lets go of object on one of the group's threads, so that a destructor
  // that waits (a session waiting for its running calls) never holds up the
  // caller.
  void Release(std::shared_ptr<void> object);

 private:
  DeadlineWatch deadlines_;  // ahead of the pools: their jobs use it
  ThreadPool upstream_;
  ThreadPool local_;
};

}  // namespace korvel::workers
