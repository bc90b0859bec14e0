// Collects what the process logs while it lives, instead of letting it reach
// standard error, so tests can check log lines exactly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "util/log.h"

namespace korvel::testing {

class LogCapture {
 public:
  LogCapture()
      : previous_(SetLogSink([this](std::string_view line) {
          std::lock_guard<std::mutex> lock(mu_);
          text_ += line;
          cv_.notify_all();
        })) {}
  ~LogCapture() { SetLogSink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far, each line with its date-and-time prefix.
  std::string Text() {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  // Waits until what was logged contains text; false when the timeout (a
  // safety net against a hung test) expires first.
  bool WaitFor(std::string_view text, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return text_.find(text) != std::string::npos; });
  }
  // The lines logged since the last call, without their prefix.
  std::string TakeMessages() {
    std::lock_guard<std::mutex> lock(mu_);
    std::string out;
    for (size_t pos = taken_; pos < text_.size();) {
      size_t nl = text_.find('\n', pos);
      out.append(text_, pos + kPrefix, nl + 1 - pos - kPrefix);
      pos = nl + 1;
    }
    taken_ = text_.size();
    return out;
  }

 private:
  static constexpr size_t kPrefix = sizeof("2026/01/02 15:04:05 ") - 1;

  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;  // guarded by mu_
  size_t taken_ = 0;  // guarded by mu_
  LogSink previous_;
};

}  // namespace korvel::testing
