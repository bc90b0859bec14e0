// A set of threads shared by every session of a process, running short jobs
// in the order they were posted. Threads are started as the jobs waiting
// outnumber the idle threads, up to a maximum, and stay for the pool's life.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel::workers {

class ThreadPool {
 public:
  using Job = std::function<void()>;

  // max_threads: the most threads ever started (at least one).
  explicit ThreadPool(int max_threads) : max_threads_(std::max(max_threads, 1)) {}
  // Runs the jobs still queued, then joins every thread.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues job; never blocks on a running job. Safe from any thread, the
  // pool's own jobs included.
  void Post(Job job);
  // Threads started so far.
  size_t threads();

 private:
  void Work();

  const size_t max_threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;             // guarded by mu_
  size_t idle_ = 0;                   // guarded by mu_
  bool stopping_ = false;             // guarded by mu_
  std::vector<std::thread> threads_;  // grown under mu_
};

}  // namespace korvel::workers
