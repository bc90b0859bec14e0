// What the answers kept for replay may take: each session keeps its last
// few answers (a count and bytes) for a client that reconnects to a stream
// cut mid-call, and all sessions together keep at most a total in bytes,
// the oldest answer of any session dropped first. Without the total, idle
// sessions holding large answers grow the process without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace korvel::httpd {

class RoutingTransport;

struct ReplayLimits {
  size_t answers = 16;                     // per session
  size_t session_bytes = 4 * 1024 * 1024;  // per session
  size_t total_bytes = 128 * 1024 * 1024;  // all sessions together
};

// Shared by every session of a server. Keep is called on the network
// thread (where every session's answers are routed); Release from any.
class ReplayBudget {
 public:
  explicit ReplayBudget(ReplayLimits limits) : limits_(limits) {}
  const ReplayLimits& limits() const { return limits_; }

  // owner now keeps the answer of its stream, bytes long. Answers of any
  // session, oldest first, are dropped until the total fits again; the
  // newest may go too when it alone is over the total.
  void Keep(const std::shared_ptr<RoutingTransport>& owner, uint64_t stream, size_t bytes);
  // An answer of bytes is no longer kept (its session forgot it, or ended).
  void Release(size_t bytes, size_t answers = 1);
  size_t kept_bytes() const;

 private:
  struct Kept {
    std::weak_ptr<RoutingTransport> owner;
    uint64_t stream;
  };
  // Drops the entries of answers no longer kept when they outnumber the
  // kept ones, so that the order stays as small as what it orders.
  // held takes the owners looked at, to be let go after the lock.
  void Compact(std::vector<std::shared_ptr<RoutingTransport>>& held);

  const ReplayLimits limits_;
  mutable std::mutex mu_;
  std::deque<Kept> order_;  // oldest first; may name answers already forgotten
  size_t bytes_ = 0;
  size_t kept_ = 0;
};

}  // namespace korvel::httpd
