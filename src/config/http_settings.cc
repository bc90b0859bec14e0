/*
 * Reads the KORVEL_HTTP_* variables into an HttpSettings: a static token, allowed origins,
 * optional timeouts and counts, and the settings for sign-in through an issuer. An optional number
 * stays as it was when its variable is unset or empty, and otherwise must be positive. After
 * everything is read, LoadHttp checks how the settings combine. A static token and an issuer
 * exclude each other, the issuer needs a resource, and the issuer's companion settings need the
 * issuer.
 */
#include "config/http_settings.h"

#include <algorithm>
#include <string_view>

#include "config/env.h"
#include "util/number.h"
#include "util/text.h"

namespace korvel::config {
namespace {

// A positive whole number; nullopt for anything else.
std::optional<uint64_t> PositiveNumber(std::string_view text) {
  // Zero is refused along with text that does not parse.
  auto n = text::ParseWhole<uint64_t>(text);
  if (!n || *n == 0) return std::nullopt;
  return n;
}

Result<void> ReadCount(const char* name, std::optional<size_t>& out) {
  std::string text = Env(name);
  // Unset or empty leaves out untouched, so the HttpSettings default stands.
  if (text.empty()) return {};
  auto n = PositiveNumber(text);
  if (!n) return Fail(std::string(name) + " must be a positive number");
  out = *n;
  return {};
}

Result<void> ReadSeconds(const char* name, std::optional<std::chrono::seconds>& out) {
  std::string text = Env(name);
  // Unset or empty leaves out untouched, so the HttpSettings default stands.
  if (text.empty()) return {};
  auto n = PositiveNumber(text);
  if (!n) return Fail(std::string(name) + " must be a positive number of seconds");
  out = std::chrono::seconds(*n);
  return {};
}

}  // namespace

Result<HttpSettings> LoadHttp() {
  HttpSettings s;
  s.token = Env("KORVEL_HTTP_TOKEN");
  // Only CR and LF are refused here; other control bytes pass.
  if (s.token.find_first_of("\r\n") != std::string::npos) {
    return Fail("KORVEL_HTTP_TOKEN must be one line");
  }
  const std::string origins = Env("KORVEL_HTTP_ORIGINS");
  // Splits on commas, trims each item and drops empty ones; duplicates are kept. Example: "a, ,b"
  // gives {"a", "b"}.
  for (size_t start = 0; start <= origins.size();) {
    size_t comma = std::min(origins.find(',', start), origins.size());
    std::string_view origin =
        text::TrimSpace(std::string_view(origins).substr(start, comma - start));
    if (!origin.empty()) s.origins.emplace_back(origin);
    start = comma + 1;
  }
  if (auto r = ReadSeconds("KORVEL_HTTP_SESSION_IDLE", s.session_idle); !r) return Fail(r.error());
  if (auto r = ReadSeconds("KORVEL_HTTP_FIRST_REQUEST_TIMEOUT", s.first_request_timeout); !r) {
    return Fail(r.error());
  }
  if (auto r = ReadSeconds("KORVEL_HTTP_BODY_TIMEOUT", s.body_timeout); !r) {
    return Fail(r.error());
  }
  if (auto r = ReadSeconds("KORVEL_HTTP_DRAIN_SECONDS", s.drain); !r) return Fail(r.error());
  if (auto r = ReadCount("KORVEL_HTTP_MAX_SESSIONS", s.max_sessions); !r) return Fail(r.error());
  if (auto r = ReadCount("KORVEL_HTTP_MAX_CONNECTIONS", s.max_connections); !r) {
    return Fail(r.error());
  }
  for (auto [name, out] : {std::pair{"KORVEL_HTTP_REPLAY_ANSWERS", &s.replay_answers},
                           std::pair{"KORVEL_HTTP_REPLAY_SESSION_MB", &s.replay_session_mb},
                           std::pair{"KORVEL_HTTP_REPLAY_TOTAL_MB", &s.replay_total_mb}}) {
    if (auto r = ReadCount(name, *out); !r) return Fail(r.error());
  }
  s.issuer = std::string(text::TrimSpace(Env("KORVEL_HTTP_ISSUER")));
  s.resource = std::string(text::TrimSpace(Env("KORVEL_HTTP_RESOURCE")));
  const std::string scopes = Env("KORVEL_HTTP_SCOPES");
  // Scopes after the first copy are dropped, keeping the order first seen: "read write read" gives
  // {"read", "write"}.
  for (std::string_view scope : text::Split(scopes, " ")) {
    scope = text::TrimSpace(scope);
    if (!scope.empty() && std::ranges::find(s.scopes, scope) == s.scopes.end()) {
      s.scopes.emplace_back(scope);
    }
  }
  s.write_scope = std::string(text::TrimSpace(Env("KORVEL_HTTP_WRITE_SCOPE")));
  s.introspection_client_id = Env("KORVEL_HTTP_INTROSPECTION_CLIENT_ID");
  s.introspection_client_secret = Env("KORVEL_HTTP_INTROSPECTION_CLIENT_SECRET");
  // The client ID and secret are taken untrimmed and must be both set or both empty.
  if (s.introspection_client_id.empty() != s.introspection_client_secret.empty()) {
    return Fail(
        "KORVEL_HTTP_INTROSPECTION_CLIENT_ID and KORVEL_HTTP_INTROSPECTION_CLIENT_SECRET must be "
        "set together");
  }
  if (!s.issuer.empty() && !s.token.empty()) {
    return Fail("KORVEL_HTTP_TOKEN and KORVEL_HTTP_ISSUER cannot be set together");
  }
  // Without an issuer, the failure names the first companion in this list that is set. A secret
  // set alone has already failed the pairing check above. With an issuer, a resource is required.
  if (s.issuer.empty()) {
    for (auto [name, set] :
         {std::pair{"KORVEL_HTTP_RESOURCE", !s.resource.empty()},
          std::pair{"KORVEL_HTTP_SCOPES", !s.scopes.empty()},
          std::pair{"KORVEL_HTTP_WRITE_SCOPE", !s.write_scope.empty()},
          std::pair{"KORVEL_HTTP_INTROSPECTION_CLIENT_ID", !s.introspection_client_id.empty()}}) {
      if (set) return Fail(std::string(name) + " needs KORVEL_HTTP_ISSUER");
    }
  } else if (s.resource.empty()) {
    return Fail("KORVEL_HTTP_ISSUER needs KORVEL_HTTP_RESOURCE (the MCP endpoint's public URL)");
  }
  return s;
}

}  // namespace korvel::config
