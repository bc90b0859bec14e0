// Calls made from several threads at once, for tests of code that threads
// share (a client, a dispatcher): each call says whether its answer was right.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace korvel::testing {

// Runs call(t, i) for every i in [0, calls) on each thread t of threads, all
// threads at once. Returns how many calls returned true.
inline int CountRightAnswers(int threads, int calls, const std::function<bool(int, int)>& call) {
  std::atomic<int> right{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      for (int i = 0; i < calls; ++i) {
        if (call(t, i)) ++right;
      }
    });
  }
  for (auto& th : running) th.join();
  return right.load();
}

}  // namespace korvel::testing
