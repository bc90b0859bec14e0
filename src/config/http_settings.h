// The KORVEL_HTTP_* settings of the Streamable HTTP endpoint, read from the
// environment. A setting left unset is absent, so that the endpoint keeps
// its default.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace korvel::config {

struct HttpSettings {
  std::string token;                 // KORVEL_HTTP_TOKEN, one line
  std::vector<std::string> origins;  // KORVEL_HTTP_ORIGINS, comma-separated, trimmed
  std::optional<std::chrono::seconds> session_idle;           // KORVEL_HTTP_SESSION_IDLE
  std::optional<std::chrono::seconds> first_request_timeout;  // KORVEL_HTTP_FIRST_REQUEST_TIMEOUT
  std::optional<std::chrono::seconds> body_timeout;           // KORVEL_HTTP_BODY_TIMEOUT
  std::optional<std::chrono::seconds> drain;                  // KORVEL_HTTP_DRAIN_SECONDS
  std::optional<size_t> max_sessions;                         // KORVEL_HTTP_MAX_SESSIONS
  std::optional<size_t> max_connections;                      // KORVEL_HTTP_MAX_CONNECTIONS
  std::optional<size_t> replay_answers;                       // KORVEL_HTTP_REPLAY_ANSWERS
  std::optional<size_t> replay_session_mb;                    // KORVEL_HTTP_REPLAY_SESSION_MB
  std::optional<size_t> replay_total_mb;                      // KORVEL_HTTP_REPLAY_TOTAL_MB
  // Sign-in: the MCP endpoint is an OAuth protected resource.
  std::string issuer;               // KORVEL_HTTP_ISSUER, the authorization server
  std::string resource;             // KORVEL_HTTP_RESOURCE, the endpoint's public URL
  std::vector<std::string> scopes;  // KORVEL_HTTP_SCOPES, space-separated
  std::string write_scope;          // KORVEL_HTTP_WRITE_SCOPE
  // The client korvel-mcp introspects opaque tokens as.
  std::string introspection_client_id;      // KORVEL_HTTP_INTROSPECTION_CLIENT_ID
  std::string introspection_client_secret;  // KORVEL_HTTP_INTROSPECTION_CLIENT_SECRET
};

// The KORVEL_HTTP_* settings as the environment holds them; httpd puts them
// into its options. Fails with "KORVEL_HTTP_TOKEN must be one line", "NAME
// must be a positive number of seconds", "NAME must be a positive number",
// "KORVEL_HTTP_TOKEN and KORVEL_HTTP_ISSUER cannot be set together" or
// "NAME needs KORVEL_HTTP_ISSUER" (for the other sign-in settings) or
// "KORVEL_HTTP_INTROSPECTION_CLIENT_ID and
// KORVEL_HTTP_INTROSPECTION_CLIENT_SECRET must be set together"; the texts
// never hold the token or the secret. The URLs are checked by httpd.
Result<HttpSettings> LoadHttp();

}  // namespace korvel::config
