// JWT access tokens against an issuer's published keys: each accepted
// algorithm, the tokens an attacker would try, and how the keys are read
// again on an unknown key id or kept when the issuer cannot be reached.
#include "httpd/jwt_verifier.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <chrono>

#include "http/curl_client.h"
#include "httpd/http_fixture.h"
#include "httpd/token_signer.h"
#include "test_util/log_capture.h"

namespace korvel::httpd::testing {
namespace {

namespace json = boost::json;

// Every valid token names this audience, and every verifier is built for this resource.
constexpr char kResource[] = "https://mcp.example.com/mcp";

int64_t Now() {
  // Claims are stamped in Unix seconds.
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Claims of a valid token of issuer, adjusted by edit.
json::object Claims(const FakeIssuer& issuer) {
  // For a clock at 1000, this gives iat 990 and exp 1300. The space-separated scope is expected
  // back as two scopes.
  return {{"iss", issuer.url()},           {"aud", kResource},  {"sub", "ann"},
          {"scope", "mcp:read mcp:write"}, {"iat", Now() - 10}, {"exp", Now() + 300}};
}

std::shared_ptr<JwtVerifier> VerifierOf(const FakeIssuer& issuer) {
  // No refresh_gap is given here, so the rules' default applies; the once-a-minute test relies on
  // it.
  return std::make_shared<JwtVerifier>(JwtRules{.issuer = issuer.url(), .resource = kResource},
                                       http::NewCurlClient({.timeout = std::chrono::seconds(5)}));
}

TEST(JwtVerifierTest, AcceptsEachAlgorithmWithTheIssuersKey) {
  korvel::testing::LogCapture log;
  FakeIssuer issuer;
  std::vector<TestKey> keys;
  // Each key's id is its algorithm's name, so the four keys stand side by side in one published
  // key set.
  for (const char* alg : {"RS256", "PS256", "ES256", "EdDSA"}) keys.emplace_back(alg, alg);
  for (const TestKey& k : keys) issuer.Publish(k);
  auto verifier = VerifierOf(issuer);
  for (const TestKey& k : keys) {
    json::object claims = Claims(issuer);
    // An audience array is accepted as long as it contains the resource, wherever it appears in
    // the array.
    claims["aud"] = json::array{"other", kResource};  // an array of audiences
    auto identity = verifier->Verify(k.Sign(claims));
    ASSERT_TRUE(identity) << k.alg() << ": " << identity.error().reason;
    EXPECT_EQ(identity->subject, "ann");
    EXPECT_EQ(identity->scopes, (std::vector<std::string>{"mcp:read", "mcp:write"}));
  }
  // All four tokens are verified from a single read of the key set.
  EXPECT_EQ(issuer.jwks_reads(), 1u);
  EXPECT_NE(log.Text().find("sign-in: read 4 signing keys of " + issuer.url()), std::string::npos);
}

TEST(JwtVerifierTest, RefusesTheTokensOfTheAttackTable) {
  korvel::testing::LogCapture log;
  FakeIssuer issuer;
  TestKey rsa("RS256", "k1");
  issuer.Publish(rsa);
  auto verifier = VerifierOf(issuer);
  // This replaces one claim of an otherwise valid token and signs the result with the RSA key.
  auto with = [&](const char* name, json::value v) {
    json::object c = Claims(issuer);
    c[name] = std::move(v);
    return rsa.Sign(c);
  };
  const std::string good = rsa.Sign(Claims(issuer));
  // This header, joined with a payload and an empty signature segment, makes the unsigned token of
  // the "alg none" case.
  const std::string unsigned_header = Base64UrlJson(json::object{{"alg", "none"}, {"kid", "k1"}});
  // HS256 with the public key as the shared secret: what a verifier that
  // takes the algorithm from the token would accept.
  const std::string hs_input = Base64UrlJson(json::object{{"alg", "HS256"}, {"kid", "k1"}}) + "." +
                               Base64UrlJson(Claims(issuer));
  // The serialized public JWK is used as the HMAC secret. SHA-256 fills all 32 bytes of mac.
  const std::string secret = json::serialize(rsa.Jwk());
  unsigned char mac[32];
  unsigned mac_len = sizeof mac;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(hs_input.data()), hs_input.size(), mac, &mac_len);
  json::object tampered_claims = Claims(issuer);
  tampered_claims["sub"] = "root";
  // The token keeps the original header and signature but carries a new payload.
  // substr(rfind('.')) keeps the dot before the signature.
  const std::string tampered = good.substr(0, good.find('.')) + "." +
                               Base64UrlJson(tampered_claims) + good.substr(good.rfind('.'));
  TestKey es("ES256", "k1");  // an EC key under the RSA key's id
  // Under the RSA key's id, the ES256 key's token that claims RS256 reaches the RSA key and fails
  // its check. The same key's plain ES256 token finds no key of that id and algorithm.
  struct Case {
    const char* name;
    std::string token;
    std::string reason;
  } cases[] = {
      {"expired", with("exp", Now() - 120), "the token has expired"},
      {"not yet valid", with("nbf", Now() + 600), "the token is not valid yet"},
      {"issued in the future", with("iat", Now() + 600), "the token is issued in the future"},
      {"no expiry",
       [&] {
         json::object c = Claims(issuer);
         c.erase("exp");
         return rsa.Sign(c);
       }(),
       "the token has no expiry"},
      {"wrong audience", with("aud", "https://other.example.com/mcp"),
       "the token is not for this resource"},
      {"wrong issuer", with("iss", "https://evil.example.com"), "the token is not from the issuer"},
      {"no subject", with("sub", ""), "the token names no subject"},
      {"alg none", unsigned_header + "." + Base64UrlJson(Claims(issuer)) + ".",
       "the token's algorithm \"none\" is not accepted"},
      {"HS256 with the public key",
       hs_input + "." + Base64Url(std::string_view(reinterpret_cast<char*>(mac), mac_len)),
       "the token's algorithm \"HS256\" is not accepted"},
      {"tampered payload", tampered, "the token's signature does not match"},
      {"another key's signature", es.Sign(Claims(issuer), {{"alg", "RS256"}}),
       "the token's signature does not match"},
      {"an algorithm the key is not for", es.Sign(Claims(issuer)),
       "no key of the issuer matches the token's key id"},
      {"not a JWT", "opaque-token", "the token is not a signed JWT"},
      {"padded segments", good + "==", "the token is not a signed JWT"},
  };
  // Each case is matched on its exact reason, not just on being refused.
  for (const Case& c : cases) {
    auto refused = verifier->Verify(c.token);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().reason, c.reason) << c.name;
  }
  // The valid token still passes after all the refusals, so none of them disturbed the keys held.
  EXPECT_TRUE(verifier->Verify(good)) << "the untouched token";
}

TEST(JwtVerifierTest, UnknownKeyIdsReadTheKeysAtMostOnceAMinute) {
  korvel::testing::LogCapture log;
  FakeIssuer issuer;
  TestKey first("ES256", "first"), rotated("ES256", "rotated");
  issuer.Publish(first);
  auto verifier = VerifierOf(issuer);
  // This first verification is the one read of the key set; the minute runs from it.
  ASSERT_TRUE(verifier->Verify(first.Sign(Claims(issuer))));
  // Within the minute of that reading, a token of a key published since is
  // refused, and a flood of made-up key ids reaches the issuer not once.
  issuer.Publish(rotated);
  // Five tokens with a key id the verifier has not seen cause no further read.
  for (int i = 0; i < 5; ++i) {
    auto refused = verifier->Verify(rotated.Sign(Claims(issuer)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, "no key of the issuer matches the token's key id");
  }
  EXPECT_EQ(issuer.jwks_reads(), 1u);
}

TEST(JwtVerifierTest, ANewKeyIdIsReadOnceAndTheKnownKeysOutliveTheIssuer) {
  korvel::testing::LogCapture log;
  FakeIssuer issuer;
  TestKey first("EdDSA", "first"), rotated("EdDSA", "rotated");
  issuer.Publish(first);
  // A refresh_gap of 0 allows a read on each unknown key id. The 1 s timeout makes the unreachable
  // issuer fail fast.
  auto verifier = std::make_shared<JwtVerifier>(
      JwtRules{
          .issuer = issuer.url(), .resource = kResource, .refresh_gap = std::chrono::seconds(0)},
      http::NewCurlClient({.timeout = std::chrono::seconds(1)}));
  ASSERT_TRUE(verifier->Verify(first.Sign(Claims(issuer))));
  issuer.Publish(rotated);
  ASSERT_TRUE(verifier->Verify(rotated.Sign(Claims(issuer))));
  // The second read was made for the rotated key's id, which was not among the keys first read.
  EXPECT_EQ(issuer.jwks_reads(), 2u);
  // The issuer goes away: the keys already read go on working, a key id
  // not among them is refused, and the failure is logged.
  issuer.server().Stop();
  // Both key ids are already held, so these tokens need no request to the stopped issuer.
  EXPECT_TRUE(verifier->Verify(first.Sign(Claims(issuer))));
  EXPECT_TRUE(verifier->Verify(rotated.Sign(Claims(issuer))));
  TestKey unknown("EdDSA", "unknown");
  // This unknown id needs a read, the read fails, and the token is refused.
  EXPECT_FALSE(verifier->Verify(unknown.Sign(Claims(issuer))));
  EXPECT_NE(
      log.Text().find("sign-in: the issuer's keys could not be read, the keys known are kept"),
      std::string::npos);
}

TEST(JwtVerifierTest, OpaqueTokensAreIntrospectedOnceAndJudgedAsJwtsAre) {
  korvel::testing::LogCapture log;
  FakeIssuer issuer;
  json::object answer = Claims(issuer);
  answer.erase("iss");  // the issuer may leave itself out
  answer["active"] = true;
  answer["scope"] = "mcp:read";
  // The fake issuer answers an introspection of "opaque-ann" with these claims.
  issuer.Introspects("opaque-ann", answer);
  auto verifier =
      std::make_shared<JwtVerifier>(JwtRules{.issuer = issuer.url(),
                                             .resource = kResource,
                                             .client_id = "korvel mcp",
                                             .client_secret = "s3cret:1"},
                                    http::NewCurlClient({.timeout = std::chrono::seconds(5)}));
  auto introspects = [&] {
    size_t n = 0;
    // Only requests to /introspect are counted; reads of other paths are left out.
    for (const auto& r : issuer.server().requests()) n += r.path == "/introspect";
    return n;
  };
  // The second pass must come from the cache, as the count checked below shows.
  for (int i = 0; i < 2; ++i) {
    auto identity = verifier->Verify("opaque-ann");
    ASSERT_TRUE(identity) << identity.error().reason;
    EXPECT_EQ(identity->subject, "ann");
    EXPECT_EQ(identity->scopes, std::vector<std::string>{"mcp:read"});
  }
  EXPECT_EQ(introspects(), 1u) << "the second use comes from the cache";
  const auto sent = issuer.server().requests();
  const auto& asked =
      *std::ranges::find_if(sent, [](const auto& r) { return r.path == "/introspect"; });
  // The token goes form-encoded in the body, with a hint that it is an access token.
  EXPECT_EQ(asked.body, "token=opaque-ann&token_type_hint=access_token");
  // The client's id and secret are form-encoded, then Basic-encoded.
  EXPECT_EQ(asked.headers.find("Authorization")->second,
            "Basic " + base64::Encode("korvel%20mcp:s3cret%3A1"));

  // Each case uses a token not seen before, so none is answered from the cache. Each changes one
  // claim of the good answer.
  struct Case {
    const char* token;
    const char* name;
    json::value value;
    std::string reason;
  } cases[] = {
      {"opaque-other", "aud", "https://other.example.com/mcp",
       "the token is not for this resource"},
      {"opaque-old", "exp", Now() - 600, "the token has expired"},
      {"opaque-foreign", "iss", "https://evil.example.com", "the token is not from the issuer"},
  };
  for (const Case& c : cases) {
    json::object bad = answer;
    bad[c.name] = c.value;
    issuer.Introspects(c.token, bad);
    auto refused = verifier->Verify(c.token);
    ASSERT_FALSE(refused) << c.token;
    EXPECT_EQ(refused.error().reason, c.reason) << c.token;
  }
  // This token was never registered with the issuer, and the verifier refuses it as not active.
  auto inactive = verifier->Verify("opaque-revoked");
  ASSERT_FALSE(inactive);
  EXPECT_EQ(inactive.error().reason, "the token is not active");
}

TEST(JwtVerifierTest, TheServerChecksTokensWithTheIssuersKeys) {
  korvel::testing::LogCapture log;
  FakeIssuer issuer;
  TestKey key("RS256", "k1");
  issuer.Publish(key);
  HttpOptions options;
  options.sign_in =
      SignInOptions{.issuer = issuer.url(), .resource = kResource, .scopes = {"mcp:read"}};
  TestServer server(std::move(options));
  // Each post opens a new connection and sends initialize with the token as a Bearer credential.
  auto post = [&](const std::string& token) {
    httplib::Client http("127.0.0.1", server.port());
    return http.Post("/mcp", {{"Accept", kBothTypes}, {"Authorization", "Bearer " + token}},
                     kInitialize, "application/json");
  };
  // A valid token carrying the required mcp:read scope is let in.
  EXPECT_EQ(post(key.Sign(Claims(issuer)))->status, 200);
  json::object expired = Claims(issuer);
  expired["exp"] = Now() - 600;
  auto refused = post(key.Sign(expired));
  // An expired token gets 401, with invalid_token named in the challenge header.
  EXPECT_EQ(refused->status, 401);
  EXPECT_NE(refused->get_header_value("WWW-Authenticate").find("error=\"invalid_token\""),
            std::string::npos);
  json::object narrow = Claims(issuer);
  narrow["scope"] = "mcp:write";
  // A token that verifies but lacks mcp:read gets 403 rather than 401.
  EXPECT_EQ(post(key.Sign(narrow))->status, 403);
  // A refusal is logged with its reason.
  EXPECT_NE(log.Text().find("sign-in: refused a request: the token has expired"),
            std::string::npos);
}

}  // namespace
}  // namespace korvel::httpd::testing
