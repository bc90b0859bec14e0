// JWT access tokens checked where they arrive: the signature with a key the
// issuer publishes (its JWKS, found through its authorization server or
// OpenID metadata), then the issuer, the audience (this resource), the
// lifetime and the subject. The keys are kept and read again when a token
// names a key id not among them, at most once a minute, so that a flood of
// made-up key ids cannot make the issuer a target.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
  Result<std::string> JwksUri();

  const JwtRules rules_;
  const std::shared_ptr<http::HttpClient> client_;
  std::mutex mu_;
  std::string jwks_uri_;              // guarded by mu_; empty until the metadata is read
  std::vector<jws::PublicKey> keys_;  // guarded by mu_
  std::optional<std::chrono::steady_clock::time_point> last_refresh_;  // guarded by mu_
};

}  // namespace korvel::httpd
