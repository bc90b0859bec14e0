/*
 * Turns a JSON Web Key into an OpenSSL public key and checks JWS signatures with it. KeyOf rejects
 * keys with a private part or a non-signature use, then picks RsaKey, EcKey or OkpKey by kty. Each
 * of these decodes base64url members with DecodeBase64Url and builds the key through OpenSSL. The
 * family recorded in the PublicKey is what Fits compares a token's algorithm against, before
 * Verify checks the signature over the signing input.
 */
#include "httpd/jws.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <boost/json.hpp>
#include <vector>

#include "util/base64.h"

namespace korvel::httpd::jws {
namespace {

namespace json = boost::json;

// Adapts an OpenSSL free function to a unique_ptr deleter, so each wrapper below releases its
// object on every return path.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Bignum = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM, OSSL_PARAM_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EcSignature = std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG, ECDSA_SIG_free>>;

constexpr int kMinRsaBits = 2048;

// The decoded bytes of a base64url member of jwk; nullopt when absent or
// malformed.
std::optional<std::string> Member(const json::object& jwk, std::string_view name) {
  // A member that is absent or not a string gives nullopt, as does one that fails base64url
  // decoding.
  const json::value* v = jwk.if_contains(name);
  if (!v || !v->is_string()) return std::nullopt;
  return DecodeBase64Url(v->as_string());
}

Bignum BignumOf(std::string_view bytes) {
  // The bytes are read as a big-endian unsigned number. The result is null on failure, and callers
  // check for that.
  return Bignum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()), nullptr));
}

// A public key made from params by OpenSSL's provider of that key type.
Key FromData(const char* type, ParamBuilder& builder) {
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  // The key is built with the EVP_PKEY_PUBLIC_KEY selection, so only public parameters are
  // expected. Any failure along the way gives a null key.
  KeyContext ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return Key(key);
}

Result<Key> RsaKey(const json::object& jwk) {
  auto n = Member(jwk, "n");
  auto e = Member(jwk, "e");
  if (!n || !e || n->empty() || e->empty()) return Fail("an RSA key needs n and e");
  Bignum bn_n = BignumOf(*n), bn_e = BignumOf(*e);
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  // bn_n and bn_e stay alive in this scope until FromData has turned the builder into params,
  // because the builder refers to them until then.
  if (!bn_n || !bn_e || !builder ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()) != 1) {
    return Fail("the RSA key cannot be read");
  }
  Key key = FromData("RSA", builder);
  if (!key) return Fail("the RSA key cannot be read");
  // A modulus that builds correctly but is short, for example 1024 bits, is still rejected here.
  if (EVP_PKEY_get_bits(key.get()) < kMinRsaBits)
    return Fail("the RSA key is shorter than 2048 bits");
  return key;
}

Result<Key> EcKey(const json::object& jwk) {
  const json::value* crv = jwk.if_contains("crv");
  if (!crv || *crv != "P-256") return Fail("only EC keys on P-256 are accepted");
  auto x = Member(jwk, "x");
  auto y = Member(jwk, "y");
  // Each P-256 coordinate must decode to exactly 32 bytes. A coordinate encoded without its
  // leading zero bytes is therefore refused.
  if (!x || !y || x->size() != 32 || y->size() != 32) return Fail("a P-256 key needs x and y");
  // 0x04 followed by x and y gives the 65-byte point that OSSL_PKEY_PARAM_PUB_KEY takes.
  std::string point = "\x04" + *x + *y;  // the uncompressed form
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1) {
    return Fail("the EC key cannot be read");
  }
  Key key = FromData("EC", builder);
  if (!key) return Fail("the EC key cannot be read");
  KeyContext check(EVP_PKEY_CTX_new(key.get(), nullptr));
  // The public check rejects coordinates that do not form a valid point of the group.
  if (!check || EVP_PKEY_public_check(check.get()) != 1) {
    return Fail("the EC key is not a point of P-256");
  }
  return key;
}

Result<Key> OkpKey(const json::object& jwk) {
  const json::value* crv = jwk.if_contains("crv");
  if (!crv || *crv != "Ed25519") return Fail("only OKP keys on Ed25519 are accepted");
  auto x = Member(jwk, "x");
  if (!x || x->size() != 32) return Fail("an Ed25519 key needs x");
  // An Ed25519 public key is the 32 raw bytes of x, with no parameters to build.
  Key key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(x->data()), x->size()));
  if (!key) return Fail("the Ed25519 key cannot be read");
  return key;
}

// A JWS ES256 signature (r and s, 32 bytes each) in the DER form OpenSSL
// checks; empty when it is not 64 bytes.
std::string DerOfEs256(std::string_view signature) {
  if (signature.size() != 64) return {};
  EcSignature sig(ECDSA_SIG_new());
  // r is the first 32 bytes and s the last 32.
  Bignum r = BignumOf(signature.substr(0, 32)), s = BignumOf(signature.substr(32));
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return {};
  // ECDSA_SIG_set0 took ownership on success, so releasing here prevents a double free. On
  // failure, r and s still own their numbers and free them.
  r.release();  // now owned by sig
  s.release();
  unsigned char* der = nullptr;
  // With der null, i2d allocates the buffer itself, and that buffer is freed after it is copied
  // into out.
  int n = i2d_ECDSA_SIG(sig.get(), &der);
  if (n <= 0) return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::optional<Alg> AlgOf(std::string_view name) {
  if (name == "RS256") return Alg::kRs256;
  if (name == "PS256") return Alg::kPs256;
  if (name == "ES256") return Alg::kEs256;
  if (name == "EdDSA") return Alg::kEdDsa;
  return std::nullopt;
}

Result<PublicKey> KeyOf(const json::object& jwk) {
  const json::value* kty = jwk.if_contains("kty");
  if (!kty || !kty->is_string()) return Fail("the key names no kty");
  // A "d" member means the key carries private material.
  if (jwk.contains("d")) return Fail("the key holds a private part");
  // An absent "use" is accepted; when present, only "sig" passes.
  if (const json::value* use = jwk.if_contains("use"); use && *use != "sig") {
    return Fail("the key is not for signatures");
  }
  PublicKey out;
  if (const json::value* kid = jwk.if_contains("kid"); kid && kid->is_string()) {
    out.kid = kid->as_string();
  }
  if (const json::value* alg = jwk.if_contains("alg"); alg && alg->is_string()) {
    out.alg = alg->as_string();
  }
  // key starts out as a failure, so a kty other than the three below, for example "oct", returns
  // this message.
  Result<Key> key = Fail("keys of kty " + std::string(kty->as_string()) + " are not accepted");
  if (*kty == "RSA") {
    out.family = Alg::kRs256;
    key = RsaKey(jwk);
  } else if (*kty == "EC") {
    out.family = Alg::kEs256;
    key = EcKey(jwk);
  } else if (*kty == "OKP") {
    out.family = Alg::kEdDsa;
    key = OkpKey(jwk);
  }
  if (!key) return Fail(key.error());
  // Ownership moves out of the Key into a shared_ptr that frees it with EVP_PKEY_free.
  out.key = std::shared_ptr<EVP_PKEY>(key->release(), EVP_PKEY_free);
  return out;
}

bool Fits(const PublicKey& key, Alg alg, std::string_view alg_name) {
  // PS256 belongs to the RSA family. For example, an RSA key whose alg is "RS256" does not fit
  // PS256, while an RSA key with no alg fits both RS256 and PS256.
  const Alg family = alg == Alg::kPs256 ? Alg::kRs256 : alg;
  return key.family == family && (key.alg.empty() || key.alg == alg_name);
}

bool Verify(const PublicKey& key, Alg alg, std::string_view signing_input,
            std::string_view signature) {
  std::string der;
  // A JWS ES256 signature is raw r followed by s, while OpenSSL checks DER.
  if (alg == Alg::kEs256) {
    der = DerOfEs256(signature);
    if (der.empty()) return false;
    signature = der;
  }
  DigestContext md(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;  // owned by md
  // EdDSA hashes as part of the signature scheme and takes no digest.
  const EVP_MD* digest = alg == Alg::kEdDsa ? nullptr : EVP_sha256();
  if (!md || EVP_DigestVerifyInit(md.get(), &pctx, digest, nullptr, key.key.get()) != 1) {
    return false;
  }
  // PS256 uses PSS padding with MGF1 over SHA-256 and a salt as long as the digest, which is 32
  // bytes.
  if (alg == Alg::kPs256 && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
                             EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) != 1 ||
                             EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1)) {
    return false;
  }
  // The one-shot EVP_DigestVerify is used because Ed25519 cannot be verified in streamed updates.
  return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(),
                          reinterpret_cast<const unsigned char*>(signing_input.data()),
                          signing_input.size()) == 1;
}

std::optional<std::string> DecodeBase64Url(std::string_view text) {
  std::string standard(text);
  // Input already in the standard alphabet, or padded with '=', is rejected, because '+', '/' and
  // '=' are not among the accepted characters.
  for (char& c : standard) {
    if (c == '-') {
      c = '+';
    } else if (c == '_') {
      c = '/';
    } else if (!(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9')) {
      return std::nullopt;
    }
  }
  // A length of 1 mod 4 cannot be base64. Otherwise padding completes the last group: 22
  // characters get "==", and 23 get "=".
  if (standard.size() % 4 == 1) return std::nullopt;
  standard.append((4 - standard.size() % 4) % 4, '=');
  return base64::Decode(standard);
}

}  // namespace korvel::httpd::jws
