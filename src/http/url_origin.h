// Where a URL sends a request and as whom, so that a caller can check that a
// URL it built still goes where it meant before anything is sent.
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

}  // namespace korvel::http
