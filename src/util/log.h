// The process-wide logger: every message is one line on standard error,
// prefixed with the local date and time ("2026/01/02 15:04:05 message").
// Safe to call from any thread; lines never interleave.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace korvel {

// Writes one log line. A trailing newline in message is not doubled.
void Log(std::string_view message);

// Receives each log line, date-and-time prefix and "\n" included, instead of
// standard error; tests use it to read what was logged. Lines reach it one
// at a time, under the logger's lock.
using LogSink = std::function<void(std::string_view line)>;
// Directs log lines to sink (an empty sink means standard error) and returns
// the previous sink. Safe from any thread.
LogSink SetLogSink(LogSink sink);

}  // namespace korvel
