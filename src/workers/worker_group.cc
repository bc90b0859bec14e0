#include "workers/worker_group.h"

namespace korvel::workers {

WorkerGroup::WorkerGroup(Options opts)
    : deadlines_(opts.call_timeout), upstream_(opts.upstream_threads), local_(opts.local_threads) {}

void WorkerGroup::Release(std::shared_ptr<void> object) {
  upstream_.Post([object = std::move(object)]() mutable { object.reset(); });
}

}  // namespace korvel::workers
