/*
 * Spreads a session's tool calls over three queues: an upstream lane, a local lane, and an
 * overflow lane of capacity 0 with one worker, whose Post waits for that worker instead of
 * answering kFull. With a WorkerGroup each lane is a GroupPool over the group's shared threads,
 * the overflow lane sharing the upstream ones; without one each lane is a CallPool with threads of
 * its own. Close, Abort and Join reach all three lanes, and on_drained runs once, after the third
 * has drained.
 */
#include "mcp/call_lanes.h"

#include "mcp/group_pool.h"

namespace korvel::mcp {
namespace {

std::unique_ptr<CallQueue> MakeLane(ThreadPool* shared, size_t capacity) {
  if (shared) return std::make_unique<GroupPool>(*shared, capacity);
  return std::make_unique<CallPool>(capacity);
}

}  // namespace

CallLanes::CallLanes(Options opts, WorkerGroup* group)
    : opts_(opts),
      upstream_(MakeLane(group ? &group->upstream() : nullptr, opts.upstream_queue)),
      overflow_(MakeLane(group ? &group->upstream() : nullptr, 0)),
      local_(MakeLane(group ? &group->local() : nullptr, opts.local_queue)) {}

CallLanes::~CallLanes() {
  // Abort comes before Join because a CallPool's workers leave only once closed, so joining first
  // would wait forever.
  Abort();
  Join();
}

void CallLanes::Start(std::function<void()> on_drained) {
  on_drained_ = std::move(on_drained);
  // Stored before any lane starts, so every lane's single drain report counts against three; the
  // report whose fetch_sub returns 1 is the last one.
  running_pools_.store(3);
  auto drained = [this] {
    if (running_pools_.fetch_sub(1) == 1 && on_drained_) on_drained_();
  };
  upstream_->Start(opts_.upstream_workers, drained);
  overflow_->Start(1, drained);
  local_->Start(opts_.local_workers, drained);
}

CallPool::Posted CallLanes::TryPost(Lane lane, Task& task) {
  return (lane == Lane::kUpstream ? upstream_ : local_)->TryPost(task);
}

CallPool::Posted CallLanes::Overflow(Task& task) { return overflow_->Post(task); }

void CallLanes::Close() {
  upstream_->Close();
  overflow_->Close();
  local_->Close();
}

void CallLanes::Abort() {
  upstream_->Abort();
  overflow_->Abort();
  local_->Abort();
}

void CallLanes::Join() {
  upstream_->Join();
  overflow_->Join();
  local_->Join();
}

}  // namespace korvel::mcp
