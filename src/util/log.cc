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

namespace {

// Where a URL's authority begins: after "scheme://", or at the start of a
// URL written without a scheme ("user:pw@host:8080/x").
size_t AuthorityStart(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return 0;
  for (char c : url.substr(0, scheme)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    if (!ok) return 0;
  }
  return scheme + 3;
}

}  // namespace

std::string RedactURL(std::string_view url) {
  size_t start = AuthorityStart(url);
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(start, end - start);
  size_t at = authority.rfind('@');
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  size_t secret_end;  // where the password ends: the '@' before the host
  if (at != std::string_view::npos) {
    secret_end = start + at;
  } else {
    // No '@' before the first '/', '?' or '#': either there is no user
    // information, or a password holding one of those characters unescaped
    // cut the authority short. What follows the ':' tells: a port is digits,
    // unless an '@' follows in the same segment, as in "u:2024/pw@host",
    // where the digits only begin a password.
    std::string_view after = authority.substr(colon + 1);
    bool port = after.find_first_not_of("0123456789") == std::string_view::npos;
    secret_end = url.find('@', end);
    if (secret_end == std::string_view::npos) return std::string(url);
    if (port && url.find_first_of("/?#", end + 1) < secret_end) return std::string(url);
  }
  std::string out(url.substr(0, start + colon + 1));
  out += "***";
  out += url.substr(secret_end);
  return out;
}

}  // namespace korvel
