/*
 * Checks sign-in bearer tokens. A three-part token has its header and claims decoded, its
 * signature checked with an issuer key chosen by kid and algorithm, and its claims judged. A token
 * of any other shape goes to the issuer's introspection endpoint, but only when an introspection
 * client is configured. The issuer's metadata, tried at the URLs MetadataUrls lists, gives both
 * the JWKS location and the introspection endpoint. mu_ guards the keys, their last refresh time,
 * both endpoint URLs and the introspection cache, and stays held across the network requests that
 * fill them.
 */
#include "httpd/jwt_verifier.h"

#include <openssl/sha.h>

#include <algorithm>
#include <boost/json.hpp>
#include <utility>

#include "httpd/options.h"
#include "util/base64.h"
#include "util/log.h"
#include "util/percent.h"
#include "util/text.h"
#include "util/url.h"

namespace korvel::httpd {
namespace {

namespace json = boost::json;

// Every refusal made in this file passes through here, so each has kind kInvalid with the given
// text as its reason.
std::unexpected<TokenRefusal> Invalid(std::string reason) {
  return std::unexpected(
      TokenRefusal{.kind = TokenRefusal::Kind::kInvalid, .reason = std::move(reason)});
}

// The object a base64url segment holds, or null.
std::optional<json::object> ObjectOf(std::string_view segment) {
  // Base64url first, then JSON; a failure of either, or a value that is not an object (an array,
  // say), gives nullopt.
  auto bytes = jws::DecodeBase64Url(segment);
  if (!bytes) return std::nullopt;
  boost::system::error_code ec;
  json::value v = json::parse(*bytes, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.as_object());
}

// A NumericDate member as whole seconds since the epoch.
std::optional<int64_t> DateOf(const json::object& claims, std::string_view name) {
  const json::value* v = claims.if_contains(name);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  // A number above INT64_MAX is clamped to it, and a fractional date such as 1700.9 is cut to
  // 1700; a string or any other kind counts as absent.
  if (v->is_uint64()) return static_cast<int64_t>(std::min<uint64_t>(v->as_uint64(), INT64_MAX));
  if (v->is_double()) return static_cast<int64_t>(v->as_double());
  return std::nullopt;
}

bool HasAudience(const json::object& claims, std::string_view resource) {
  const json::value* aud = claims.if_contains("aud");
  if (!aud) return false;
  // Exact, case-sensitive comparison; in the array form any one string element matching is enough.
  if (aud->is_string()) return aud->as_string() == resource;
  if (!aud->is_array()) return false;
  return std::ranges::any_of(aud->as_array(), [&](const json::value& a) {
    return a.is_string() && a.as_string() == resource;
  });
}

// The scopes of "scope" (space-separated) or, as some issuers write them,
// "scp" (an array or a space-separated string).
std::vector<std::string> ScopesOf(const json::object& claims) {
  std::vector<std::string> out;
  auto add_words = [&](std::string_view words) {
    // Splitting on single spaces turns "a  b" into "a", "", "b"; the empty word is skipped.
    for (std::string_view w : text::Split(words, " ")) {
      if (!w.empty()) out.emplace_back(w);
    }
  };
  // Both claims are read when present and their scopes appended in this order, so duplicates
  // between them are kept.
  for (std::string_view name : {"scope", "scp"}) {
    const json::value* v = claims.if_contains(name);
    if (!v) continue;
    if (v->is_string()) add_words(v->as_string());
    if (v->is_array()) {
      for (const json::value& s : v->as_array()) {
        if (s.is_string()) out.emplace_back(s.as_string());
      }
    }
  }
  return out;
}

// The metadata URLs of an issuer, in the order they are tried: the
// authorization server metadata with the well-known path inserted before
// the issuer's path, then the OpenID configuration appended to it.
std::vector<std::string> MetadataUrls(const std::string& issuer) {
  // When the issuer does not parse, path stays empty and origin is the whole issuer text.
  auto parsed = url::Parse(issuer);
  std::string path = parsed ? parsed->path : std::string();
  if (path.ends_with('/')) path.pop_back();
  // Origin is the issuer with its parsed path cut off, measured before the trailing slash was
  // dropped from path.
  std::string origin = issuer.substr(0, issuer.size() - (parsed ? parsed->path.size() : 0));
  std::vector<std::string> urls = {origin + "/.well-known/oauth-authorization-server" + path};
  // For an issuer with path "/t", the list is origin +
  // "/.well-known/oauth-authorization-server/t", origin + "/.well-known/openid-configuration/t",
  // origin + "/t/.well-known/openid-configuration"; with no path, only the first and last.
  if (!path.empty()) urls.push_back(origin + "/.well-known/openid-configuration" + path);
  urls.push_back(origin + path + "/.well-known/openid-configuration");
  return urls;
}

// Wall-clock time, because exp, nbf and iat are seconds since the epoch; the caches and refresh
// gap use steady_clock instead.
int64_t SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The most introspected tokens kept at once.
constexpr size_t kMaxIntrospected = 10000;

}  // namespace

JwtVerifier::JwtVerifier(JwtRules rules, std::shared_ptr<http::HttpClient> client)
    : rules_(std::move(rules)), client_(std::move(client)) {}

std::expected<Identity, TokenRefusal> JwtVerifier::Verify(std::string_view token) {
  std::vector<std::string_view> parts = text::Split(token, ".");
  if (parts.size() != 3) {
    // Introspection is only tried with a configured client id; otherwise any token that is not
    // three dot-separated segments is refused outright.
    if (!rules_.client_id.empty()) return Introspect(token);
    return Invalid("the token is not a signed JWT");
  }
  std::optional<json::object> header = ObjectOf(parts[0]);
  std::optional<json::object> claims = ObjectOf(parts[1]);
  std::optional<std::string> signature = jws::DecodeBase64Url(parts[2]);
  if (!header || !claims || !signature) return Invalid("the token is not a signed JWT");
  const json::value* alg_value = header->if_contains("alg");
  const std::string_view alg_name =
      alg_value && alg_value->is_string() ? std::string_view(alg_value->as_string()) : "";
  std::optional<jws::Alg> alg = jws::AlgOf(alg_name);
  if (!alg) {
    // The name is clipped to 16 characters, so a long header value cannot lengthen the reason.
    return Invalid("the token's algorithm " + text::InQuotes(text::Clip(alg_name, 16)) +
                   " is not accepted");
  }
  // No extension parameter is understood here, so any "crit" member refuses the token, whatever it
  // lists.
  if (header->contains("crit")) return Invalid("the token names critical header parameters");
  std::string kid;
  if (const json::value* k = header->if_contains("kid"); k && k->is_string()) {
    kid = k->as_string();
  }
  std::optional<jws::PublicKey> key = KeyFor(kid, *alg, alg_name);
  if (!key) return Invalid("no key of the issuer matches the token's key id");
  // The signing input is the received text of the first two segments and the dot between them, not
  // a re-encoding of the decoded JSON.
  const std::string_view signing_input = token.substr(0, parts[0].size() + 1 + parts[1].size());
  if (!jws::Verify(*key, *alg, signing_input, *signature)) {
    return Invalid("the token's signature does not match");
  }

  // Only a token whose signature checked reaches the claims.
  return Judge(*claims);
}

std::expected<Identity, TokenRefusal> JwtVerifier::Judge(const json::object& claims) const {
  const json::value* iss = claims.if_contains("iss");
  if (!iss || !iss->is_string() || iss->as_string() != rules_.issuer) {
    return Invalid("the token is not from the issuer");
  }
  if (!HasAudience(claims, rules_.resource)) return Invalid("the token is not for this resource");
  const int64_t now = SecondsNow();
  const int64_t leeway = rules_.leeway.count();
  std::optional<int64_t> exp = DateOf(claims, "exp");
  if (!exp) return Invalid("the token has no expiry");
  // With exp 1000 and leeway 60, now 1060 still passes and now 1061 is expired.
  if (now > *exp + leeway) return Invalid("the token has expired");
  // nbf and iat are optional; each is only judged when present and numeric.
  if (auto nbf = DateOf(claims, "nbf"); nbf && *nbf > now + leeway) {
    return Invalid("the token is not valid yet");
  }
  if (auto iat = DateOf(claims, "iat"); iat && *iat > now + leeway) {
    return Invalid("the token is issued in the future");
  }
  const json::value* sub = claims.if_contains("sub");
  // A missing, non-string or empty sub refuses the token, since the identity needs a subject.
  if (!sub || !sub->is_string() || sub->as_string().empty()) {
    return Invalid("the token names no subject");
  }
  Identity identity;
  identity.subject = sub->as_string();
  identity.scopes = ScopesOf(claims);
  return identity;
}

std::optional<jws::PublicKey> JwtVerifier::Find(const std::string& kid, jws::Alg alg,
                                                std::string_view alg_name) const {
  // Without a kid the token is taken to mean the issuer's one key of its
  // kind; among several it names none.
  std::optional<jws::PublicKey> found;
  for (const jws::PublicKey& k : keys_) {
    // A key must fit the algorithm and, when the token names a kid, carry exactly that kid.
    if (!jws::Fits(k, alg, alg_name) || (!kid.empty() && k.kid != kid)) continue;
    // A second match makes the choice ambiguous, so no key is returned.
    if (found) return std::nullopt;
    found = k;
  }
  return found;
}

std::optional<jws::PublicKey> JwtVerifier::KeyFor(const std::string& kid, jws::Alg alg,
                                                  std::string_view alg_name) {
  std::lock_guard lock(mu_);
  // The keys are read again only on a miss.
  if (auto key = Find(kid, alg, alg_name)) return key;
  const auto now = std::chrono::steady_clock::now();
  if (last_refresh_ && now - *last_refresh_ < rules_.refresh_gap) return std::nullopt;
  // last_refresh_ is set before reading, so a failed read also waits out refresh_gap; the first
  // miss always reads, since it is unset.
  last_refresh_ = now;
  Refresh();
  return Find(kid, alg, alg_name);
}

Result<std::string> JwtVerifier::FetchJson(const std::string& where) {
  http::HttpRequest req;
  req.url = where;
  req.headers = {{"Accept", "application/json"}};
  auto res = client_->Do(req);
  if (!res) return Fail(res.error().message);
  // Any status other than 200 fails, with the URL and status in the message.
  if (res->status != 200) return Fail("GET " + where + ": status " + std::to_string(res->status));
  return std::move(res->body);
}

Result<void> JwtVerifier::ReadMetadata() {
  // Once a jwks_uri is stored, the metadata is never read again; a failed read stores nothing, so
  // the next call tries again.
  if (!jwks_uri_.empty()) return {};
  std::string failures;
  for (const std::string& where : MetadataUrls(rules_.issuer)) {
    auto body = FetchJson(where);
    if (!body) {
      // An unreachable URL moves on to the next one, its message collected for the final failure.
      failures += (failures.empty() ? "" : "; ") + body.error().message();
      continue;
    }
    boost::system::error_code ec;
    json::value doc = json::parse(*body, ec);
    // A body that is not a JSON object leaves issuer null, so it fails as naming another issuer,
    // and no further URL is tried.
    const json::object* o = ec ? nullptr : doc.if_object();
    const json::value* issuer = o ? o->if_contains("issuer") : nullptr;
    const json::value* jwks = o ? o->if_contains("jwks_uri") : nullptr;
    // The metadata must be the issuer's own (RFC 8414 section 3.3).
    if (!issuer || !issuer->is_string() || issuer->as_string() != rules_.issuer) {
      return Fail("the metadata at " + where + " names another issuer");
    }
    if (!jwks || !jwks->is_string()) return Fail("the metadata at " + where + " names no jwks_uri");
    std::string uri(jwks->as_string());
    if (auto ok = CheckSignInUrl("the jwks_uri", uri); !ok) return Fail(ok.error());
    if (const json::value* in = o->if_contains("introspection_endpoint"); in && in->is_string()) {
      if (auto ok = CheckSignInUrl("the introspection_endpoint", in->as_string()); !ok) {
        return Fail(ok.error());
      }
      introspection_uri_ = in->as_string();
    }
    jwks_uri_ = std::move(uri);
    return {};
  }
  return Fail("no metadata of the issuer could be read: " + failures);
}

std::expected<Identity, TokenRefusal> JwtVerifier::Introspect(std::string_view token) {
  // The cache key is the 32 raw bytes of the token's SHA-256.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  const std::string key(reinterpret_cast<char*>(digest), sizeof digest);
  const auto now = std::chrono::steady_clock::now();
  // The lock is held through the request below, so other verifications wait for it.
  std::lock_guard lock(mu_);
  if (auto it = introspected_.find(key); it != introspected_.end()) {
    // An entry whose time has passed is erased and the token asked about again.
    if (now < it->second.until) return it->second.identity;
    introspected_.erase(it);
  }
  // The introspection endpoint comes from the same metadata as the jwks_uri.
  if (auto read = ReadMetadata(); !read) {
    Log("sign-in: a token could not be introspected: " + read.error().message());
    return Invalid("the token could not be introspected");
  }
  if (introspection_uri_.empty()) return Invalid("the issuer publishes no introspection endpoint");
  http::HttpRequest req;
  req.method = "POST";
  req.url = introspection_uri_;
  req.body = "token=" + text::PercentEncode(token) + "&token_type_hint=access_token";
  // The client's id and secret are form-encoded before Basic encoding.
  const std::string pair =
      text::PercentEncode(rules_.client_id) + ":" + text::PercentEncode(rules_.client_secret);
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                 {"Accept", "application/json"},
                 {"Authorization", "Basic " + base64::Encode(pair)}};
  auto res = client_->Do(req);
  if (!res || res->status != 200) {
    Log("sign-in: a token could not be introspected: " +
        (res ? "status " + std::to_string(res->status) : res.error().message));
    return Invalid("the token could not be introspected");
  }
  boost::system::error_code ec;
  json::value doc = json::parse(res->body, ec);
  const json::object* claims = ec ? nullptr : doc.if_object();
  if (!claims) return Invalid("the token could not be introspected");
  const json::value* active = claims->if_contains("active");
  // Only a boolean true counts as active.
  if (!active || *active != true) return Invalid("the token is not active");
  // The answer comes from the issuer itself, which may leave its name out.
  json::object judged = *claims;
  // Judge needs iss to equal rules_.issuer, so a missing one is filled with it; one that is
  // present is still checked.
  if (!judged.contains("iss")) judged["iss"] = rules_.issuer;
  auto identity = Judge(judged);
  if (!identity) return identity;
  // Kept until the token expires, and never longer than the cache allows.
  const int64_t lives = DateOf(*claims, "exp").value_or(0) - SecondsNow();
  const auto keep = std::min<std::chrono::seconds>(
      std::chrono::seconds(std::max<int64_t>(lives, 0)), rules_.introspection_cache);
  // At the cap, expired entries go first; if still full, the whole cache is emptied.
  if (introspected_.size() >= kMaxIntrospected) {
    std::erase_if(introspected_, [&](const auto& entry) { return entry.second.until <= now; });
    if (introspected_.size() >= kMaxIntrospected) introspected_.clear();
  }
  if (keep.count() > 0) introspected_[key] = {*identity, now + keep};
  return identity;
}

void JwtVerifier::Refresh() {
  auto metadata = ReadMetadata();
  // A metadata failure is carried as the fetch's failure, so both reach the same log line.
  auto body = metadata ? FetchJson(jwks_uri_) : Result<std::string>(Fail(metadata.error()));
  if (!body) {
    Log("sign-in: the issuer's keys could not be read, the keys known are kept: " +
        body.error().message());
    return;
  }
  boost::system::error_code ec;
  json::value doc = json::parse(*body, ec);
  // A body that is not a JSON object, or one whose "keys" is missing or not an array, leaves the
  // known keys untouched.
  const json::value* keys = ec || !doc.is_object() ? nullptr : doc.as_object().if_contains("keys");
  if (!keys || !keys->is_array()) {
    Log("sign-in: the issuer's key set is not a JWKS, the keys known are kept");
    return;
  }
  std::vector<jws::PublicKey> read;
  for (const json::value& jwk : keys->as_array()) {
    if (!jwk.is_object()) continue;
    // Keys of other kinds (encryption keys, say) may share the set.
    if (auto key = jws::KeyOf(jwk.as_object())) read.push_back(std::move(*key));
  }
  Log("sign-in: read " + std::to_string(read.size()) + " signing keys of " + rules_.issuer);
  // The set replaces the known keys wholesale, even when none of its entries was usable.
  keys_ = std::move(read);
}

}  // namespace korvel::httpd
