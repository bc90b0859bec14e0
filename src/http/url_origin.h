// Where a URL sends a request and as whom, so that a caller can check that a
// URL it built still goes where it meant before anything is sent, and where
// a redirect leads, for a caller that follows redirects itself.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"
#include "util/url.h"

namespace korvel::http {

// url as url::Parse reads it, once libcurl, which sends the request, accepts
// it too (without guessing a scheme for a URL that names none). Fails with
// "parse \"%s\": %s", the URL with its password shown as "***" and
// libcurl's message, when either refuses it.
Result<url::Url> ParseRequestURL(std::string_view url);

// The URL that a redirect's Location value leads to from base, resolved as
// libcurl resolves it when it follows a redirect itself: relative references
// against base, bytes a URL cannot hold (spaces, say) percent-encoded, the
// path kept as written. The user information of base stays with a relative
// reference. Fails with the parser's message (e.g. "Unsupported URL scheme")
// when either cannot be parsed; the message never repeats a URL.
Result<std::string> ResolveLocation(std::string_view base, std::string_view location);

// url with its user information replaced by user and password as they are
// written in a URL (url::Url's); an empty user removes it. Fails with the
// parser's message when url cannot be parsed.
Result<std::string> WithUserinfo(std::string_view url, std::string_view user,
                                 std::string_view password);

}  // namespace korvel::http
