// The consecutive failed calls of each operation in one session: the help
// that a failed call carries grows with its count, and a success starts the
// count again.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace korvel::metatools {

// Safe to use from any thread.
class FailureCounts {
 public:
  // Counts one more failed call of the operation named name; returns the
  // count, from 1.
  int Add(const std::string& name);
  // Forgets the failures of name: its next failure counts 1.
  void Clear(const std::string& name);

 private:
  std::mutex mu_;
  std::unordered_map<std::string, int> counts_;  // guarded by mu_
};

}  // namespace korvel::metatools
