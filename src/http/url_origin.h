// Where a URL sends a request and as whom, so that a caller can check that a
// URL it built still goes where it meant before anything is sent, and where
// a redirect leads, for a caller that follows redirects itself.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace korvel::http {

// The parts of a URL that decide where a request goes and as whom, read by
// the same URL parser that the libcurl client uses. port is filled in from
// the scheme when the URL names none, so "http://h" and "http://h:80" agree.
struct UrlOrigin {
  std::string scheme;  // lower case
  std::string host;
  std::string port;
  std::string user;      // user information, empty when absent
  std::string password;  // empty when absent
  bool operator==(const UrlOrigin&) const = default;
};

// Fails with "parse \"%s\": %s" (the URL with its password shown as "***",
// the parser's message) when url is not an absolute URL.
Result<UrlOrigin> ParseOrigin(std::string_view url);

// Whether a and b send requests to the same place: scheme, host and port as
// ParseOrigin spells them (two spellings of one host count as two origins).
inline bool SameOrigin(const UrlOrigin& a, const UrlOrigin& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// The URL that a redirect's Location value leads to from base, resolved as
// libcurl resolves it when it follows a redirect itself: relative references
// against base, bytes a URL cannot hold (spaces, say) percent-encoded, the
// path kept as written. The user information of base stays with a relative
// reference. Fails with the parser's message (e.g. "Unsupported URL scheme")
// when either cannot be parsed; the message never repeats a URL.
Result<std::string> ResolveLocation(std::string_view base, std::string_view location);

// url with its user information replaced by user and password as they are
// written in a URL (UrlOrigin's); an empty user removes it. Fails with the
// parser's message when url cannot be parsed.
Result<std::string> WithUserinfo(std::string_view url, std::string_view user,
                                 std::string_view password);

}  // namespace korvel::http
