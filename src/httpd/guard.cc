/*
 * Decides whether a request may go on, in a fixed order: the Host header when listening on
 * loopback, then the Origin header, then the configured bearer token. The first check that fails
 * gives the verdict, so a foreign Host gets kForbidden even when the token is also wrong.
 */
#include "httpd/guard.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "httpd/options.h"
#include "util/text.h"
#include "util/url.h"

namespace korvel::httpd {
namespace {

// An Origin of a page served from this machine: http(s)://loopback[:port].
bool IsLoopbackOrigin(std::string_view origin) {
  auto parsed = url::Parse(origin);
  // Only a bare scheme, host and optional port counts: an origin with user info, a path, a query
  // or a fragment is not taken as loopback.
  return parsed && url::IsHttp(origin) && !parsed->has_user_info && parsed->path.empty() &&
         parsed->query.empty() && parsed->fragment.empty() &&
         IsLoopbackHost(HostOfHostHeader(parsed->host));
}

bool IsListedOrigin(const std::vector<std::string>& origins, std::string_view origin) {
  return std::ranges::any_of(origins, [&](const std::string& o) {
    std::string_view listed = o;
    if (listed.ends_with('/')) listed.remove_suffix(1);
    return text::EqualFold(listed, origin);
  });
}

bool TokenMatches(std::string_view authorization, const std::string& token) {
  constexpr std::string_view kScheme = "Bearer ";
  // The scheme is compared case-insensitively, so "bearer abc" is read like "Bearer abc".
  if (authorization.size() < kScheme.size() ||
      !text::EqualFold(authorization.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  std::string_view given = authorization.substr(kScheme.size());
  // The length is no secret worth hiding; the bytes are compared in time
  // independent of where they first differ.
  return given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

}  // namespace

std::string_view HostOfHostHeader(std::string_view value) {
  if (value.starts_with('[')) {
    // For example, "[::1]:8080" gives "::1". Without a closing bracket, the whole value is
    // returned unchanged.
    size_t close = value.find(']');
    return close == std::string_view::npos ? value : value.substr(1, close - 1);
  }
  // For example, "localhost:8080" gives "localhost". A value with no colon gives npos, so substr
  // returns the whole value.
  return value.substr(0, value.find(':'));
}

Verdict CheckRequest(const GuardRules& rules, const GuardInput& in) {
  if (rules.loopback_listener && !IsLoopbackHost(HostOfHostHeader(in.host))) {
    return Verdict::kForbidden;
  }
  // has_origin is checked rather than the emptiness of origin, so a present but empty Origin
  // header still goes through both origin tests.
  if (in.has_origin && !IsLoopbackOrigin(in.origin) && !IsListedOrigin(rules.origins, in.origin)) {
    return Verdict::kForbidden;
  }
  if (!rules.token.empty() && !TokenMatches(in.authorization, rules.token)) {
    return Verdict::kUnauthorized;
  }
  return Verdict::kAllow;
}

}  // namespace korvel::httpd
