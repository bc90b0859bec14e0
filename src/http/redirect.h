// What a redirect does to a request that follows it, for a client that
// follows redirects itself: which responses are followed, and the method and
// body the next hop is sent with, as libcurl decides them when it follows.
#pragma once

#include "http/http_client.h"

namespace korvel::http {

// Whether resp is a redirect to follow: any 3xx response (300 and 304 too)
// that names a Location.
bool IsFollowedRedirect(const HttpResponse& resp);

// Changes req's method and body for the hop after a redirect with status:
// 303 makes any method but HEAD a GET without a body; 301 and 302 make a
// POST one; every other redirect keeps both. A request that loses its body
// loses the header fields that described it (Content-Type and the other
// Content-* fields) too.
void FollowMethod(int status, HttpRequest& req);

}  // namespace korvel::http
