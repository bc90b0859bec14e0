// The real HttpClient, built on libcurl. Only the composition root (and the
// tests and benchmarks of the real client) build one; everything else takes
// an HttpClient.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "http/http_client.h"

namespace korvel::http {

struct HttpClientOptions {
  // The limit for one whole exchange: connecting, every redirect and reading
  // the body, counted from the request's exchange_start when it has one.
  // Default 10 minutes.
  std::chrono::milliseconds timeout{600'000};
  int max_redirects = 10;  // redirects followed before the exchange fails
  // The most bytes of a response body that are read, counted after
  // decoding: a longer body (a compressed one included) is cut off there,
  // never held whole. Default 16 MB.
  std::size_t max_body_bytes = std::size_t{16} << 20;
};

// The libcurl client: connections are reused across calls and threads,
// except by a request that is not idempotent (IsIdempotent), which opens a
// new connection: libcurl sends a request again when a reused connection
// closes before an answer, and such a request must reach the server at most
// once. A request that went out before its exchange broke off fails with
// HttpError::sent set.
// Methods other than GET and HEAD are sent as given; POST, PUT and PATCH
// without a body carry "Content-Length: 0". Only http and https URLs are
// accepted, also as redirect targets. The request's header fields go with
// every hop of a redirect chain, to other hosts too, except Authorization and
// Cookie, which libcurl sends only to the host the request started at: a
// caller with credentials to keep follows redirects itself (NewHeaderClient
// in header_client.h). A request that does not follow redirects gets a 3xx
// response back like any other.
// A header field it refuses fails the request at kBuild with "invalid header
// field name" or "invalid value for header field \"%s\"" (the name): a
// value never appears in an error, as it may be a credential. A body longer
// than max_body_bytes fails at kRead with "response body exceeds the
// %d-byte limit (read at least %d bytes)".
std::shared_ptr<HttpClient> NewCurlClient(HttpClientOptions opts = {});

}  // namespace korvel::http
