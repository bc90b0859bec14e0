#include "httpd/replay_budget.h"

#include <vector>

#include "httpd/routing_transport.h"

namespace korvel::httpd {

void ReplayBudget::Keep(const std::shared_ptr<RoutingTransport>& owner, uint64_t stream,
                        size_t bytes) {
  // Owners looked at here are let go after the lock: the last reference
  // going releases that session's answers, which takes it.
  std::vector<std::shared_ptr<RoutingTransport>> held;
  std::unique_lock lock(mu_);
  order_.push_back({owner, stream});
  bytes_ += bytes;
  ++kept_;
  while (bytes_ > limits_.total_bytes && !order_.empty()) {
    Kept oldest = order_.front();
    order_.pop_front();
    std::shared_ptr<RoutingTransport> holder = oldest.owner.lock();
    if (!holder) continue;
    held.push_back(holder);
    // The owner releases what it forgets through Release: not under the
    // lock.
    lock.unlock();
    holder->ForgetAnswer(oldest.stream);
    lock.lock();
  }
  Compact(held);
}

void ReplayBudget::Release(size_t bytes, size_t answers) {
  std::lock_guard lock(mu_);
  bytes_ -= std::min(bytes, bytes_);
  kept_ -= std::min(answers, kept_);
}

size_t ReplayBudget::kept_bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

void ReplayBudget::Compact(std::vector<std::shared_ptr<RoutingTransport>>& held) {
  if (order_.size() <= 2 * kept_ + 64) return;
  std::deque<Kept> live;
  for (Kept& k : order_) {
    auto owner = k.owner.lock();
    if (!owner) continue;
    if (owner->KeepsAnswer(k.stream)) live.push_back(std::move(k));
    held.push_back(std::move(owner));
  }
  order_.swap(live);
}

}  // namespace korvel::httpd
