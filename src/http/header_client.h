// Credentials for the upstream API: a client that sends the configured
// header fields (a bearer token, an API key) with every request and follows
// redirects itself, so that no credential reaches another origin.
#pragma once

#include <memory>
#include <string>

#include "http/http_client.h"

namespace korvel::http {

// A client that sends each request through inner with headers added. A
// configured field replaces the request's fields of its name (matched as
// SameFieldName matches), so nothing a request carries can set or replace
// one. Every request carries "User-Agent: <user_agent>" unless headers sets
// User-Agent; the request's own User-Agent is replaced either way. A field
// inner refuses fails every request at kBuild with inner's text.
//
// A request's own credential_headers are sent like configured fields, in
// place of the configured field of the same name, and its secret_query
// fields are dropped from the URL of a hop that has left the starting
// origin.
//
// With no configured field, inner follows redirects itself and this client
// only adds the User-Agent. Otherwise redirects are followed here, one hop at
// a time through inner, up to max_redirects. The configured fields and the URL's user information
// go only to hops on the origin (scheme, host and port) the request started at: once a hop has left
// it, no later hop carries them, nor the request's own Authorization and Cookie fields, even a hop
// that comes back. 303 makes any method but HEAD a GET without a body, 301 and 302 make a POST one;
// other redirects keep method and body. The response handed back is the last one.
//
// Fails as inner fails. A failure after the first hop is the request's kSend
// failure, named with the request's method and URL as SendErrorText writes
// them; its detail is inner's, or "Maximum (%d) redirects followed", "The
// redirect target URL could not be parsed: %s" (the parser's message) or
// "Protocol \"%s\" not supported or disabled in libcurl" (a Location's
// scheme other than http and https). No error text holds a configured value
// or the URL's password: should inner's text hold one, it shows "***".
//
// inner is shared and must be safe to call from several threads at once if
// the returned client is to be.
std::shared_ptr<HttpClient> NewHeaderClient(std::shared_ptr<HttpClient> inner, Headers headers,
                                            std::string user_agent, int max_redirects = 10);

}  // namespace korvel::http
