// The signature side of JWT access tokens: a JSON Web Key turned into an
// OpenSSL public key, and a JWS signature checked with it. Only the
// asymmetric algorithms RS256, PS256, ES256 and EdDSA (Ed25519) are known;
// "none" and the HMAC algorithms are not, so that a public key can never
// serve as a shared secret.
#pragma once

#include <openssl/evp.h>

#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace korvel::httpd::jws {

enum class Alg { kRs256, kPs256, kEs256, kEdDsa };

// The algorithm a JOSE header names; nullopt for any other ("none",
// "HS256", ...).
std::optional<Alg> AlgOf(std::string_view name);

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// A public key of the issuer, with what its JWK says about its use.
struct PublicKey {
  std::string kid;           // empty when the JWK names none
  std::string alg;           // empty when the JWK names none
  Alg family = Alg::kRs256;  // kRs256 for any RSA key, kEs256, kEdDsa
  std::shared_ptr<EVP_PKEY> key;
};

// The key a JWK describes: RSA (n, e; 2048 bits at least), EC P-256 (x, y,
// on the curve) or OKP Ed25519 (x). Fails for other kinds, private parts
// ("d"), a "use" other than "sig" and malformed members.
Result<PublicKey> KeyOf(const boost::json::object& jwk);

// Whether key may check signatures of alg: the key's kind fits it, and its
// JWK's "alg", when named, is alg's name.
bool Fits(const PublicKey& key, Alg alg, std::string_view alg_name);

// Whether signature is a valid alg signature of signing_input by key.
bool Verify(const PublicKey& key, Alg alg, std::string_view signing_input,
            std::string_view signature);

// The bytes of unpadded base64url text; nullopt for any other text.
std::optional<std::string> DecodeBase64Url(std::string_view text);

}  // namespace korvel::httpd::jws
