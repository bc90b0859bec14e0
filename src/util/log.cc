/*
 * Each message is stamped with the local time and formatted before the lock is taken. Under one
 * shared mutex, the line then goes to the installed sink, or is written and flushed to standard
 * error. SetLogSink swaps the sink under the same mutex, so a line reaches exactly one
 * destination.
 */
#include "util/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace korvel {

namespace {

std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}

LogSink& Sink() {  // guarded by LogMutex()
  static LogSink sink;
  return sink;
}

}  // namespace

LogSink SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(LogMutex());
  std::swap(Sink(), sink);
  return sink;
}

void Log(std::string_view message) {
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a struct owned by the caller, so concurrent calls do not share the C
  // library's static result.
  localtime_r(&now, &local);
  char stamp[32];
  size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(message);
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(LogMutex());
  if (const LogSink& sink = Sink()) {
    sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace korvel
