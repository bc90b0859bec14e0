// How the Streamable HTTP endpoint listens and what it lets in: the address
// from the command line, the KORVEL_HTTP_* settings from the environment,
// and the limits that keep a few slow or greedy clients from exhausting the
// server.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "httpd/replay_budget.h"
#include "httpd/sign_in.h"
#include "util/error.h"

namespace korvel::httpd {

struct HttpOptions {
  std::string host = "127.0.0.1";  // as given: a name or a literal address
  uint16_t port = 0;               // 0: any free port (tests)
  // KORVEL_HTTP_TOKEN: when set, every request must carry
  // "Authorization: Bearer <token>". Required for a non-loopback address.
  std::string token;
  // KORVEL_HTTP_ISSUER, KORVEL_HTTP_RESOURCE, KORVEL_HTTP_SCOPES and
  // KORVEL_HTTP_WRITE_SCOPE: sign-in, with access tokens of that issuer
  // for that resource. Set, it lets the endpoint listen beyond loopback.
  std::optional<SignInOptions> sign_in;
  // What judges the tokens of sign-in; null: the issuer's published keys.
  std::shared_ptr<TokenVerifier> token_verifier;
  // KORVEL_HTTP_ORIGINS: origins ("https://host[:port]") allowed besides
  // the loopback ones.
  std::vector<std::string> origins;
  // KORVEL_HTTP_SESSION_IDLE (seconds): a session unused this long is ended.
  std::chrono::seconds session_idle{30 * 60};
  // KORVEL_HTTP_MAX_SESSIONS: sessions open at once; more get 503.
  size_t max_sessions = 1000;
  // KORVEL_HTTP_MAX_CONNECTIONS: connections open at once. At the cap, a
  // new connection takes the place of the one that has waited longest for
  // a request without a byte of one arriving (one that never sent any, or
  // one idle on keep-alive), or is closed as soon as it is accepted when
  // there is none.
  size_t max_connections = 2000;
  // KORVEL_HTTP_FIRST_REQUEST_TIMEOUT (seconds): a connection whose first
  // request head has not arrived within this is closed.
  std::chrono::seconds first_request_timeout{10};
  // KORVEL_HTTP_BODY_TIMEOUT (seconds): a request body must arrive whole
  // within this of its head; a connection whose body does not is closed.
  std::chrono::seconds body_timeout{10};
  // KORVEL_HTTP_DRAIN_SECONDS: on SIGTERM or SIGINT, how long running calls
  // may go on before they are answered that the server is shutting down.
  std::chrono::seconds drain{10};
  // KORVEL_HTTP_REPLAY_ANSWERS, KORVEL_HTTP_REPLAY_SESSION_MB and
  // KORVEL_HTTP_REPLAY_TOTAL_MB: the answers kept for replay.
  ReplayLimits replay;
  size_t body_limit = 4 * 1024 * 1024;     // request bodies; more get 413
  std::chrono::seconds read_timeout{30};   // a whole request, headers and body
  std::chrono::seconds write_timeout{30};  // one response or one event
  // The longest time between two looks for idle sessions; they are looked
  // for at a tenth of session_idle when that is shorter.
  std::chrono::milliseconds idle_sweep{std::chrono::seconds(30)};
  // A subscriptions/listen stream that has carried nothing this long gets a
  // comment, so that proxies and clients do not take it for a dead one.
  std::chrono::milliseconds listen_keep_alive{std::chrono::seconds(15)};
  // Fields of a POST carrying a tools/call whose values go with that call's
  // operation requests: (inbound name, upstream name).
  std::vector<std::pair<std::string, std::string>> forward_headers;
};

// Splits "HOST:PORT" (IPv6 as "[::1]:PORT") into options.host and
// options.port. Fails with "--http: expected HOST:PORT, got %q".
Result<void> ParseListenAddress(std::string_view text, HttpOptions& options);

// Puts the KORVEL_HTTP_* settings (config/http_settings.h) into options,
// keeping the defaults of those left unset. Fails with
// "KORVEL_HTTP_SESSION_IDLE must be a positive number of seconds" and the
// like, or with CheckSignInUrl's texts; the texts never hold the token.
Result<void> LoadHttpSettings(HttpOptions& options);

// Whether host names the loopback interface: "localhost", 127.0.0.0/8 or ::1.
bool IsLoopbackHost(std::string_view host);

// Fails with "KORVEL_HTTP_TOKEN must be set to listen on %s" when options
// listen beyond loopback with neither a token nor sign-in.
Result<void> CheckExposure(const HttpOptions& options);

}  // namespace korvel::httpd
