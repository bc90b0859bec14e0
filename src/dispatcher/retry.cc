#include "dispatcher/retry.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "util/number.h"

namespace korvel::dispatcher {
namespace {

// An IMF-fixdate as seconds since the epoch; nullopt when value is not one.
std::optional<std::time_t> ParseHttpDate(std::string_view value) {
  std::tm tm{};
  const std::string text(value);
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return timegm(&tm);
}

// One waiting call: woken when its context is cancelled. Shared with the
// context's callback, which may run after the wait is over.
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;  // guarded by mu
};

}  // namespace

bool IsBusy(int status) { return status == 429 || status == 503; }

std::optional<std::chrono::seconds> RetryAfter(std::string_view value,
                                               std::chrono::system_clock::time_point now) {
  if (value.empty()) return std::nullopt;
  if (value.size() <= 9) {
    if (std::optional<uint32_t> seconds = text::ParseWhole<uint32_t>(value)) {
      return std::chrono::seconds(*seconds);
    }
  }
  std::optional<std::time_t> at = ParseHttpDate(value);
  if (!at) return std::nullopt;
  auto left = std::chrono::system_clock::from_time_t(*at) - now;
  // A date a fraction of a second ahead still asks for a wait.
  auto seconds = std::chrono::ceil<std::chrono::seconds>(left);
  return std::max(seconds, std::chrono::seconds::zero());
}

std::chrono::milliseconds Backoff(int attempt) {
  using std::chrono::milliseconds;
  const int doublings = std::clamp(attempt - 1, 0, 16);
  const milliseconds full =
      std::min<milliseconds>(milliseconds(int64_t{500} << doublings), kMaxRetryWait);
  thread_local std::minstd_rand random(std::random_device{}());
  std::uniform_int_distribution<int64_t> part(full.count() / 2, full.count());
  return milliseconds(part(random));
}

bool WaitUnlessCancelled(const Context& ctx, std::chrono::milliseconds wait) {
  auto waiter = std::make_shared<Waiter>();
  ctx.OnCancel([waiter] {
    std::lock_guard<std::mutex> lock(waiter->mu);
    waiter->cancelled = true;
    waiter->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(waiter->mu);
  return !waiter->cv.wait_for(lock, wait, [&] { return waiter->cancelled; });
}

}  // namespace korvel::dispatcher
