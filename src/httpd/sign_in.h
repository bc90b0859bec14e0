// Sign-in over HTTP: the MCP endpoint as an OAuth protected resource. What
// it publishes about itself (the protected resource metadata), how a
// request's access token is judged, and how a refusal is answered: 401 with
// a challenge naming the metadata, 403 when the token lacks a scope.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace korvel::httpd {

inline constexpr char kMetadataPath[] = "/.well-known/oauth-protected-resource";
// A token longer than this is refused before it is looked at (a request
// head may be 16 KiB in all).
inline constexpr size_t kMaxTokenBytes = 8 * 1024;

struct SignInOptions {
  std::string issuer;               // the authorization server's issuer URL
  std::string resource;             // the endpoint's public URL: a token's audience
  std::vector<std::string> scopes;  // every token needs these
  std::string write_scope;          // calls that change things need this as well
  // The client that introspects opaque tokens at the issuer's introspection
  // endpoint; empty: only JWT access tokens are accepted.
  std::string introspection_client_id;
  std::string introspection_client_secret;
};

// Who a valid token speaks for and what it allows.
struct Identity {
  std::string subject;
  std::vector<std::string> scopes;
};

// Why a token is refused: kInvalid (401 invalid_token) or kScope (403
// insufficient_scope). The reason is for the log and the challenge's
// error_description; it never holds the token.
struct TokenRefusal {
  enum class Kind { kInvalid, kScope };
  Kind kind = Kind::kInvalid;
  std::string reason;
};

// Checks an access token: its signature or its introspection, issuer,
// audience, lifetime. Called on the network thread.
class TokenVerifier {
 public:
  virtual ~TokenVerifier() = default;
  virtual std::expected<Identity, TokenRefusal> Verify(std::string_view token) = 0;
};

// What Check makes of a request.
struct SignInVerdict {
  enum class Kind { kAllow, kBadRequest, kUnauthorized, kForbidden };
  Kind kind = Kind::kUnauthorized;
  std::string challenge;  // the WWW-Authenticate value of a refusal
  std::string reason;     // for the log; never holds the token
  Identity identity;      // kAllow
};

class SignIn {
 public:
  SignIn(SignInOptions options, std::shared_ptr<TokenVerifier> verifier);

  // Whether a request for path (no query) asks for the metadata: at the
  // root, suffixed with the resource's path, or suffixed with /mcp.
  bool IsMetadataPath(std::string_view path) const;
  // The protected resource metadata, a JSON object.
  const std::string& metadata() const { return metadata_; }
  // The URL of the metadata that challenges point at.
  const std::string& metadata_url() const { return metadata_url_; }

  // kAllow with the token's identity when authorization is "Bearer <token>"
  // with a token the verifier accepts and that holds the required scopes;
  // kBadRequest for an access_token in the query; kUnauthorized for a
  // missing, malformed, too large or refused token; kForbidden for a token
  // lacking a required scope.
  SignInVerdict Check(std::string_view authorization, std::string_view query) const;

  // The write scope when who lacks it (their calls that change things are
  // refused), else empty.
  std::string MissingWriteScope(const Identity& who) const;

 private:
  std::string Challenge(std::string_view error, std::string_view description) const;

  const SignInOptions options_;
  const std::shared_ptr<TokenVerifier> verifier_;
  std::string metadata_;
  std::string metadata_url_;
  std::string resource_path_;  // the metadata path suffixed with the resource's path
};

// The checks of KORVEL_HTTP_ISSUER and KORVEL_HTTP_RESOURCE: an absolute
// https URL (http only for a loopback host) without user information, query
// or fragment. Fails with "NAME must be an https URL (http only for a
// loopback host) without user, query or fragment, got %q".
Result<void> CheckSignInUrl(std::string_view name, std::string_view value);

}  // namespace korvel::httpd
