// The checks every request passes before it reaches a session: the Host
// header of a loopback listener (so a web page cannot reach us through DNS
// rebinding), the Origin header (so a web page of another site cannot),
// and the bearer token when one is configured; sign-in's own checks are in
// sign_in.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "httpd/sign_in.h"

namespace korvel::httpd {

struct GuardRules {
  bool loopback_listener = true;     // only loopback Host names are accepted
  std::vector<std::string> origins;  // allowed besides loopback origins, as configured
  std::string token;                 // empty: no Authorization needed
  // Set: Authorization must carry an access token that sign_in accepts,
  // which the endpoint checks after CheckRequest (token is then empty).
  std::shared_ptr<const SignIn> sign_in;
};

// The headers a verdict looks at; empty when absent.
struct GuardInput {
  std::string_view host;
  std::string_view origin;
  bool has_origin = false;  // an empty Origin header is still a foreign one
  std::string_view authorization;
};

enum class Verdict { kAllow, kForbidden, kUnauthorized };

// kForbidden for a foreign Host on a loopback listener or a foreign Origin;
// kUnauthorized when a token is configured and Authorization is not
// "Bearer <token>" (compared in constant time); kAllow otherwise.
Verdict CheckRequest(const GuardRules& rules, const GuardInput& in);

// The host of a Host header value ("h", "h:port", "[v6]:port"), without
// brackets.
std::string_view HostOfHostHeader(std::string_view value);

}  // namespace korvel::httpd
