// JWT access tokens checked where they arrive: the signature with a key the
// issuer publishes (its JWKS, found through its authorization server or
// OpenID metadata), then the issuer, the audience (this resource), the
// lifetime and the subject. The keys are kept and read again when a token
// names a key id not among them, at most once a minute, so that a flood of
// made-up key ids cannot make the issuer a target. With an introspection
// client, a token that is no JWT is introspected at the issuer (RFC 7662)
// instead, and an active one is kept no longer than it lives.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/http_client.h"
#include "httpd/jws.h"
#include "httpd/sign_in.h"

namespace korvel::httpd {

struct JwtRules {
  std::string issuer;    // the token's iss, exactly
  std::string resource;  // the token's aud, or one of them
  // How far a clock may be off: exp, nbf and iat are judged with this slack.
  std::chrono::seconds leeway{60};
  // The shortest time between two readings of the keys.
  std::chrono::seconds refresh_gap{60};
  // The introspection client; empty: tokens that are no JWT are refused.
  std::string client_id = {};
  std::string client_secret = {};
  // The longest an introspection's answer is kept, however long the token
  // lives.
  std::chrono::seconds introspection_cache{300};
};

class JwtVerifier : public TokenVerifier {
 public:
  // client fetches the issuer's metadata and keys; its time limit is the
  // longest a request waits for them.
  JwtVerifier(JwtRules rules, std::shared_ptr<http::HttpClient> client);

  // Refused with a reason such as "the token has expired" or "the token is
  // not for this resource"; never with a part of the token.
  std::expected<Identity, TokenRefusal> Verify(std::string_view token) override;

 private:
  // The key for a token's kid (empty: none named) and algorithm, reading
  // the keys first when they are unknown and may be read again.
  std::optional<jws::PublicKey> KeyFor(const std::string& kid, jws::Alg alg,
                                       std::string_view alg_name);
  std::optional<jws::PublicKey> Find(const std::string& kid, jws::Alg alg,
                                     std::string_view alg_name) const;  // mu_ held
  // Reads the issuer's keys (its metadata first, once), keeping the ones
  // known when that fails. mu_ held.
  void Refresh();
  Result<std::string> FetchJson(const std::string& url);
  // Reads the issuer's metadata once: its jwks_uri and introspection
  // endpoint. mu_ held.
  Result<void> ReadMetadata();
  std::expected<Identity, TokenRefusal> Introspect(std::string_view token);
  // The identity of claims that passed the issuer, audience and lifetime
  // checks: their subject and scopes.
  std::expected<Identity, TokenRefusal> Judge(const boost::json::object& claims) const;

  const JwtRules rules_;
  const std::shared_ptr<http::HttpClient> client_;
  std::mutex mu_;
  std::string jwks_uri_;           // guarded by mu_; empty until the metadata is read
  std::string introspection_uri_;  // guarded by mu_; may stay empty
  struct Introspected {
    Identity identity;
    std::chrono::steady_clock::time_point until;
  };
  // Active tokens by the SHA-256 of the token, never the token itself.
  std::unordered_map<std::string, Introspected> introspected_;         // guarded by mu_
  std::vector<jws::PublicKey> keys_;                                   // guarded by mu_
  std::optional<std::chrono::steady_clock::time_point> last_refresh_;  // guarded by mu_
};

}  // namespace korvel::httpd
