// Test keys made at test time and JWTs signed with them through OpenSSL, and
// a fake issuer that publishes its OpenID metadata and key set, so that the
// signature checks of sign-in meet real signatures.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "test_util/fake_upstream.h"
#include "util/base64.h"

namespace korvel::httpd::testing {

// Standard Base64 becomes the URL-safe, unpadded form that JWS segments use. Trailing '=' are
// dropped, '+' becomes '-' and '/' becomes '_'. For example, "YQ==" becomes "YQ".
inline std::string Base64Url(std::string_view bytes) {
  std::string s = base64::Encode(bytes);
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return s;
}

// Compact JSON serialization, encoded as one JWS segment (header or claims).
inline std::string Base64UrlJson(const boost::json::value& v) {
  return Base64Url(boost::json::serialize(v));
}

// A key pair of one JWS algorithm ("RS256", "PS256", "ES256", "EdDSA").
class TestKey {
 public:
  // The alg chooses the key kind. Any alg other than ES256 or EdDSA gets a 2048-bit RSA key, so
  // RS256 and PS256 keys are made alike and differ only in how SignatureOf pads.
  TestKey(std::string alg, std::string kid) : alg_(std::move(alg)), kid_(std::move(kid)) {
    EVP_PKEY* k = nullptr;
    if (alg_ == "ES256") {
      k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    } else if (alg_ == "EdDSA") {
      k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    } else {
      k = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
    }
    key_.reset(k);
  }

  const std::string& kid() const { return kid_; }
  const std::string& alg() const { return alg_; }

  // The public JWK.
  boost::json::object Jwk() const {
    // The JWK carries kid and use but no alg.
    boost::json::object jwk{{"kid", kid_}, {"use", "sig"}};
    if (alg_ == "ES256") {
      jwk["kty"] = "EC";
      jwk["crv"] = "P-256";
      // P-256 coordinates are padded to 32 bytes each, so a coordinate with leading zero bytes
      // still has its fixed length.
      jwk["x"] = Base64Url(Bn(OSSL_PKEY_PARAM_EC_PUB_X, 32));
      jwk["y"] = Base64Url(Bn(OSSL_PKEY_PARAM_EC_PUB_Y, 32));
    } else if (alg_ == "EdDSA") {
      unsigned char raw[32];
      size_t n = sizeof raw;
      // Reads the 32-byte raw Ed25519 public key; n is set to the length written.
      EVP_PKEY_get_raw_public_key(key_.get(), raw, &n);
      jwk["kty"] = "OKP";
      jwk["crv"] = "Ed25519";
      jwk["x"] = Base64Url(std::string_view(reinterpret_cast<char*>(raw), n));
    } else {
      jwk["kty"] = "RSA";
      // Padding 0 gives minimal-length big-endian bytes. For example, an exponent of 65537 gives
      // three bytes, encoded "AQAB".
      jwk["n"] = Base64Url(Bn(OSSL_PKEY_PARAM_RSA_N, 0));
      jwk["e"] = Base64Url(Bn(OSSL_PKEY_PARAM_RSA_E, 0));
    }
    return jwk;
  }

  // header.payload signed with this key under header's alg (this key's by
  // default).
  std::string Sign(const boost::json::object& claims, boost::json::object header = {}) const {
    // Caller-given alg or kid values are kept. The signature still uses this key's own algorithm
    // via SignatureOf, so a different header alg yields a token whose header and signature
    // disagree.
    if (!header.contains("alg")) header["alg"] = alg_;
    if (!header.contains("kid")) header["kid"] = kid_;
    // The signing input is exactly the two encoded segments joined by '.', and the signature
    // becomes the third segment.
    std::string input = Base64UrlJson(header) + "." + Base64UrlJson(claims);
    return input + "." + Base64Url(SignatureOf(input));
  }

  std::string SignatureOf(std::string_view input) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    // EdDSA signs the message with no separate digest, so the digest is null. The other algorithms
    // use SHA-256.
    EVP_DigestSignInit(md.get(), &pctx, alg_ == "EdDSA" ? nullptr : EVP_sha256(), nullptr,
                       key_.get());
    // PS256 switches the RSA key to PSS padding with a salt as long as the digest. RS256 keeps the
    // default PKCS#1 v1.5 padding.
    if (alg_ == "PS256") {
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
    }
    size_t n = 0;
    auto data = reinterpret_cast<const unsigned char*>(input.data());
    // The first call, with a null buffer, reports the largest size. The second writes the
    // signature, and n becomes its real length, which for ECDSA DER can be shorter.
    EVP_DigestSign(md.get(), nullptr, &n, data, input.size());
    std::string sig(n, '\0');
    EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &n, data, input.size());
    sig.resize(n);
    // RSA and Ed25519 signatures are already in the byte form JWS uses.
    if (alg_ != "ES256") return sig;
    // DER to the JWS form: r and s, 32 bytes each.
    auto der = reinterpret_cast<const unsigned char*>(sig.data());
    ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(sig.size()));
    unsigned char rs[64];
    // r and s are each left-padded to 32 bytes, so an r of 31 bytes gets one leading zero and the
    // result is always 64 bytes.
    BN_bn2binpad(ECDSA_SIG_get0_r(es), rs, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(es), rs + 32, 32);
    ECDSA_SIG_free(es);
    return std::string(reinterpret_cast<char*>(rs), sizeof rs);
  }

 private:
  // Reads a named big-number parameter of the key. A nonzero pad gives that fixed width,
  // left-padded with zeros; zero gives the number's minimal length.
  std::string Bn(const char* name, int pad) const {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key_.get(), name, &bn);
    std::string out(pad ? pad : BN_num_bytes(bn), '\0');
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()));
    BN_free(bn);
    return out;
  }

  std::string alg_;
  std::string kid_;
  // Owns the key pair and frees it with EVP_PKEY_free.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

// An issuer at http://127.0.0.1:PORT that publishes only the OpenID form of
// its metadata (the authorization server form answers 404) and the key set
// at /jwks.
class FakeIssuer {
 public:
  FakeIssuer() {
    upstream_.AllowUnexpected(true);
    upstream_.Handle("GET", "/.well-known/openid-configuration",
                     [this](const httplib::Request&, httplib::Response& res) {
                       // The metadata is built per request from url(), so it names the port the
                       // upstream really listens on. The introspection endpoint is advertised even
                       // before Introspects installs a handler.
                       res.set_content(boost::json::serialize(boost::json::object{
                                           {"issuer", url()},
                                           {"jwks_uri", url() + "/jwks"},
                                           {"introspection_endpoint", url() + "/introspect"}}),
                                       "application/json");
                     });
    upstream_.Handle("GET", "/jwks", [this](const httplib::Request&, httplib::Response& res) {
      boost::json::array keys;
      // Publish can run on the test's thread while this handler runs on the server's, so both take
      // mu_.
      std::lock_guard lock(mu_);
      // Keys are served in the order published, and a key published later appears in the next
      // read.
      for (const boost::json::object& k : published_) keys.push_back(k);
      res.set_content(boost::json::serialize(boost::json::object{{"keys", keys}}),
                      "application/json");
    });
  }
  // Answers introspection requests for token with answer (RFC 7662),
  // and {"active":false} for any other token.
  void Introspects(const std::string& token, boost::json::object answer) {
    // The token and the answer are captured by value. Only a request whose "token" parameter
    // equals the token gets the answer.
    upstream_.Handle("POST", "/introspect",
                     [token, answer](const httplib::Request& req, httplib::Response& res) {
                       const bool known = req.get_param_value("token") == token;
                       res.set_content(boost::json::serialize(
                                           known ? answer : boost::json::object{{"active", false}}),
                                       "application/json");
                     });
  }
  std::string url() const { return upstream_.url(); }
  void Publish(const TestKey& key) {
    std::lock_guard lock(mu_);
    published_.push_back(key.Jwk());
  }
  // How many times the key set was read.
  size_t jwks_reads() const {
    size_t n = 0;
    // Counts every recorded request to /jwks. Each match adds one as the bool converts to 1.
    for (const auto& r : upstream_.requests()) n += r.path == "/jwks";
    return n;
  }
  korvel::testing::FakeUpstream& server() { return upstream_; }

 private:
  korvel::testing::FakeUpstream upstream_;
  // Guards published_ between Publish and the /jwks handler.
  std::mutex mu_;
  std::vector<boost::json::object> published_;
};

}  // namespace korvel::httpd::testing
