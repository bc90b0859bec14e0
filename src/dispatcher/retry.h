// Retrying an answer that says the API is busy for now (429, 503): which
// answers may be retried, how long to wait before each retry (the API's
// Retry-After, else a short backoff with jitter), and the wait itself, which
// a cancelled call leaves at once.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "util/context.h"

namespace korvel::dispatcher {

// The longest wait before one retry: a Retry-After that asks for more is not
// waited for at all.
inline constexpr std::chrono::seconds kMaxRetryWait{60};

// Whether status says the API is busy for now: 429 Too Many Requests or
// 503 Service Unavailable.
bool IsBusy(int status);

// How long a Retry-After value asks to wait, counted from now: a whole
// number of seconds, or an HTTP date (IMF-fixdate, "Sun, 06 Nov 1994
// 08:49:37 GMT"; a date already passed gives zero). nullopt when the value
// is empty or neither.
std::optional<std::chrono::seconds> RetryAfter(std::string_view value,
                                               std::chrono::system_clock::time_point now);

// The wait before retry number attempt (1 for the first) of an answer that
// gave no Retry-After: 500 ms doubled for each retry before it, up to
// kMaxRetryWait, of which a random part from a half to all is taken, so
// that calls turned away together do not all come back together.
std::chrono::milliseconds Backoff(int attempt);

// Waits for wait unless ctx is cancelled first. Returns false when it was
// (at once when it already is).
bool WaitUnlessCancelled(const Context& ctx, std::chrono::milliseconds wait);

}  // namespace korvel::dispatcher
