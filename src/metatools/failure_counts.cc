/*
 * Counts failures per name under one mutex. A missing name starts at 0, so its first Add returns
 * 1.
 */
#include "metatools/failure_counts.h"

namespace korvel::metatools {

int FailureCounts::Add(const std::string& name) {
  std::lock_guard lock(mu_);
  return ++counts_[name];
}

void FailureCounts::Clear(const std::string& name) {
  std::lock_guard lock(mu_);
  counts_.erase(name);
}

}  // namespace korvel::metatools
