#include "workers/call_lanes.h"

namespace korvel::workers {

CallLanes::CallLanes(Options opts, WorkerGroup& group)
    : opts_(opts),
      upstream_(group.upstream(), opts.upstream_queue),
      local_(group.local(), opts.local_queue) {}

CallLanes::~CallLanes() {
  Abort();
  Join();
}

void CallLanes::Start(std::function<void()> on_drained) {
  on_drained_ = std::move(on_drained);
  running_pools_.store(2);
  auto drained = [this] {
    if (running_pools_.fetch_sub(1) == 1 && on_drained_) on_drained_();
  };
  upstream_.Start(opts_.upstream_workers, drained);
  local_.Start(opts_.local_workers, drained);
}

CallLanes::Posted CallLanes::TryPost(Lane lane, Task& task) {
  return (lane == Lane::kUpstream ? upstream_ : local_).TryPost(task);
}

void CallLanes::Close() {
  upstream_.Close();
  local_.Close();
}

void CallLanes::Abort() {
  upstream_.Abort();
  local_.Abort();
}

void CallLanes::Join() {
  upstream_.Join();
  local_.Join();
}

}  // namespace korvel::workers
