#include "workers/group_pool.h"

namespace korvel::workers {

struct GroupPool::State {
  State(ThreadPool& t, size_t c) : threads(t), capacity(c) {}

  bool HasRoom() const { return queue.size() + busy < capacity + limit; }

  ThreadPool& threads;
  const size_t capacity;
  std::mutex mu;
  std::condition_variable idle_cv;  // tells Join of a task or a drain ending
  std::deque<Task> queue;           // the rest guarded by mu
  size_t limit = 0;                 // 0 until started: nothing runs
  size_t jobs = 0;                  // jobs posted, waiting or running a task
  size_t busy = 0;                  // jobs running a task
  bool closed = false;
  bool drained = false;
  bool notifying = false;  // on_drained is being called
  std::function<void()> on_drained;
};

GroupPool::GroupPool(ThreadPool& threads, size_t capacity)
    : state_(std::make_shared<State>(threads, capacity)) {}

GroupPool::~GroupPool() {
  Abort();
  Join();
}

void GroupPool::Start(int workers, std::function<void()> on_drained) {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->limit = static_cast<size_t>(std::max(workers, 1));
  state_->on_drained = std::move(on_drained);
  Kick(state_);
  CheckDrained(*state_, lock);  // closed before it started
}

GroupPool::Posted GroupPool::TryPost(Task& task) {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->closed) return Posted::kClosed;
  if (!state_->HasRoom()) return Posted::kFull;
  state_->queue.push_back(std::move(task));
  Kick(state_);
  return Posted::kQueued;
}

void GroupPool::Close() {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->closed = true;
  CheckDrained(*state_, lock);
}

void GroupPool::Abort() {
  std::deque<Task> dropped;  // destroyed outside the lock, declared ahead of it
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->closed = true;
  dropped.swap(state_->queue);
  CheckDrained(*state_, lock);
}

void GroupPool::Join() {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mu);
  s.idle_cv.wait(lock,
                 [&] { return s.busy == 0 && !s.notifying && (s.queue.empty() || s.limit == 0); });
  // The owner may go once this returns: no late call of its callback.
  s.on_drained = nullptr;
}

void GroupPool::Kick(const std::shared_ptr<State>& s) {
  while (s->jobs < s->limit && s->queue.size() > s->jobs - s->busy) {
    ++s->jobs;
    s->threads.Post([s] { RunOne(s); });
  }
}

void GroupPool::RunOne(const std::shared_ptr<State>& s) {
  std::unique_lock<std::mutex> lock(s->mu);
  if (s->queue.empty()) {  // dropped, or taken by another job
    --s->jobs;
    return;
  }
  Task task = std::move(s->queue.front());
  s->queue.pop_front();
  ++s->busy;
  lock.unlock();
  task();
  task = nullptr;  // release the call's captures before taking the lock again
  lock.lock();
  --s->busy;
  if (s->queue.empty()) {
    --s->jobs;
  } else {
    // Behind the jobs of the other sessions posted meanwhile.
    s->threads.Post([s] { RunOne(s); });
  }
  s->idle_cv.notify_all();
  CheckDrained(*s, lock);
}

void GroupPool::CheckDrained(State& s, std::unique_lock<std::mutex>& lock) {
  if (s.limit == 0 || !s.closed || s.drained || s.busy > 0 || !s.queue.empty()) return;
  s.drained = true;
  std::function<void()> on_drained = s.on_drained;
  if (!on_drained) return;
  s.notifying = true;
  lock.unlock();
  on_drained();
  lock.lock();
  s.notifying = false;
  s.idle_cv.notify_all();
}

}  // namespace korvel::workers
