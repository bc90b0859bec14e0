/*
 * Fills HttpOptions from the --http address and the KORVEL_HTTP_* settings, and refuses a
 * listening address beyond loopback that neither a token nor sign-in guards. ParseListenAddress
 * and LoadHttpSettings each write into the options they are given. CheckExposure judges only the
 * host, token and sign-in present when it is called, so it must run after both have been applied.
 */
#include "httpd/options.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "config/http_settings.h"
#include "util/number.h"
#include "util/text.h"

namespace korvel::httpd {

Result<void> ParseListenAddress(std::string_view text, HttpOptions& options) {
  auto bad = [&] { return Fail("--http: expected HOST:PORT, got \"" + std::string(text) + "\""); };
  // The last colon separates the port, which lets a bracketed IPv6 host keep its own colons:
  // "[::1]:8080" gives host "::1", port 8080.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return bad();
  std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    // "[]" is refused as empty; otherwise the brackets are stripped and the bare address stored.
    if (host.size() < 3 || host.back() != ']') return bad();
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // An unbracketed host with a colon cannot be told apart from its port, so it is refused.
    return bad();
  }
  std::string_view port = text.substr(colon + 1);
  std::optional<unsigned> value = text::ParseWhole<unsigned>(port);
  // Port 0 is accepted, meaning any free port.
  if (!value || *value > 65535) return bad();
  options.host = std::string(host);
  options.port = static_cast<uint16_t>(*value);
  return {};
}

Result<void> LoadHttpSettings(HttpOptions& options) {
  auto settings = config::LoadHttp();
  if (!settings) return Fail(settings.error());
  // Token and origins are always replaced by the settings; the other fields keep their defaults
  // when unset.
  options.token = std::move(settings->token);
  options.origins = std::move(settings->origins);
  options.session_idle = settings->session_idle.value_or(options.session_idle);
  options.first_request_timeout =
      settings->first_request_timeout.value_or(options.first_request_timeout);
  options.body_timeout = settings->body_timeout.value_or(options.body_timeout);
  options.replay.answers = settings->replay_answers.value_or(options.replay.answers);
  auto megabytes = [](size_t mb) {
    constexpr size_t kMb = 1024 * 1024;
    // The count is capped before multiplying, so the product cannot wrap around.
    return std::min(mb, SIZE_MAX / kMb) * kMb;
  };
  if (settings->replay_session_mb) {
    options.replay.session_bytes = megabytes(*settings->replay_session_mb);
  }
  if (settings->replay_total_mb) options.replay.total_bytes = megabytes(*settings->replay_total_mb);
  options.drain = settings->drain.value_or(options.drain);
  options.max_sessions = settings->max_sessions.value_or(options.max_sessions);
  options.max_connections = settings->max_connections.value_or(options.max_connections);
  // Sign-in is set only when an issuer is given, and only after the issuer and resource both pass
  // CheckSignInUrl.
  if (!settings->issuer.empty()) {
    if (auto ok = CheckSignInUrl("KORVEL_HTTP_ISSUER", settings->issuer); !ok) return ok;
    if (auto ok = CheckSignInUrl("KORVEL_HTTP_RESOURCE", settings->resource); !ok) return ok;
    options.sign_in = SignInOptions{
        .issuer = std::move(settings->issuer),
        .resource = std::move(settings->resource),
        .scopes = std::move(settings->scopes),
        .write_scope = std::move(settings->write_scope),
        .introspection_client_id = std::move(settings->introspection_client_id),
        .introspection_client_secret = std::move(settings->introspection_client_secret)};
  }
  return {};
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
  // Any one of loopback, a token or sign-in is enough to listen.
  if (IsLoopbackHost(options.host) || !options.token.empty() || options.sign_in) return {};
  return Fail("KORVEL_HTTP_TOKEN must be set to listen on " + options.host +
              " (a non-loopback address)");
}

}  // namespace korvel::httpd
