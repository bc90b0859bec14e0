#include "httpd/options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "util/text.h"

namespace korvel::httpd {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A positive whole number; nullopt for anything else.
std::optional<uint64_t> PositiveNumber(std::string_view text) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) return std::nullopt;
  return n;
}

Result<void> ReadCount(const char* name, size_t& out) {
  std::string text = Env(name);
  if (text.empty()) return {};
  auto n = PositiveNumber(text);
  if (!n) return Fail(std::string(name) + " must be a positive number");
  out = *n;
  return {};
}

Result<void> ReadSeconds(const char* name, std::chrono::seconds& out) {
  std::string text = Env(name);
  if (text.empty()) return {};
  auto n = PositiveNumber(text);
  if (!n) return Fail(std::string(name) + " must be a positive number of seconds");
  out = std::chrono::seconds(*n);
  return {};
}

}  // namespace

Result<void> ParseListenAddress(std::string_view text, HttpOptions& options) {
  auto bad = [&] { return Fail("--http: expected HOST:PORT, got \"" + std::string(text) + "\""); };
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return bad();
  std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return bad();
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return bad();
  }
  std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    return bad();
  }
  options.host = std::string(host);
  options.port = static_cast<uint16_t>(value);
  return {};
}

Result<void> LoadHttpSettings(HttpOptions& options) {
  options.token = Env("KORVEL_HTTP_TOKEN");
  if (options.token.find_first_of("\r\n") != std::string::npos) {
    return Fail("KORVEL_HTTP_TOKEN must be one line");
  }
  const std::string origins = Env("KORVEL_HTTP_ORIGINS");
  for (size_t start = 0; start <= origins.size();) {
    size_t comma = std::min(origins.find(',', start), origins.size());
    std::string_view origin =
        text::TrimSpace(std::string_view(origins).substr(start, comma - start));
    if (!origin.empty()) options.origins.emplace_back(origin);
    start = comma + 1;
  }
  if (auto r = ReadSeconds("KORVEL_HTTP_SESSION_IDLE", options.session_idle); !r) return r;
  if (auto r = ReadSeconds("KORVEL_HTTP_FIRST_REQUEST_TIMEOUT", options.first_request_timeout);
      !r) {
    return r;
  }
  if (auto r = ReadSeconds("KORVEL_HTTP_DRAIN_SECONDS", options.drain); !r) return r;
  if (auto r = ReadCount("KORVEL_HTTP_MAX_SESSIONS", options.max_sessions); !r) return r;
  return ReadCount("KORVEL_HTTP_MAX_CONNECTIONS", options.max_connections);
}

bool IsLoopbackHost(std::string_view host) {
  if (text::EqualFold(host, "localhost") || host == "::1" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted form.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

Result<void> CheckExposure(const HttpOptions& options) {
  if (IsLoopbackHost(options.host) || !options.token.empty()) return {};
  return Fail("KORVEL_HTTP_TOKEN must be set to listen on " + options.host +
              " (a non-loopback address)");
}

}  // namespace korvel::httpd
