/*
 * Cancel sets the flag once and runs the queued callbacks outside the lock, so a callback may
 * itself call OnCancel. OnCancel queues a callback under the lock, or runs it at once if
 * cancellation already happened.
 */
#include "util/context.h"

namespace korvel {

void Context::Cancel() {
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  std::vector<std::function<void()>> fns;
  {
    std::lock_guard<std::mutex> lock(mu_);
    fns.swap(callbacks_);
  }
  for (auto& fn : fns) fn();
}

void Context::OnCancel(std::function<void()> fn) const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!cancelled()) {
      callbacks_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

const Context& Context::Background() {
  static const Context kBackground;
  return kBackground;
}

}  // namespace korvel
