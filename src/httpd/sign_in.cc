/*
 * Judges requests to the MCP endpoint as an OAuth protected resource. The constructor builds the
 * metadata JSON, the metadata's path under the resource and the URL that challenges name, once.
 * Check runs its tests in a fixed order: a token in the query, a missing header, the scheme, the
 * token's size, the verifier, then the required scopes. Each refusal carries a WWW-Authenticate
 * value from Challenge. CheckSignInUrl tests the configured issuer and resource URLs.
 */
#include "httpd/sign_in.h"

#include <algorithm>
#include <boost/json.hpp>
#include <utility>

#include "httpd/options.h"
#include "util/text.h"
#include "util/url.h"

namespace korvel::httpd {
namespace {

namespace json = boost::json;

// The scopes a token must hold to connect, and the write scope: all a
// client may ask for.
std::vector<std::string> AllScopes(const SignInOptions& o) {
  // The write scope is added once, only when set and not already required: scopes {read} with
  // write scope "write" give {read, write}.
  std::vector<std::string> all = o.scopes;
  if (!o.write_scope.empty() && std::ranges::find(all, o.write_scope) == all.end()) {
    all.push_back(o.write_scope);
  }
  return all;
}

// The value of a quoted auth-param: a quote or backslash would end it or
// escape, so both become an apostrophe.
std::string AuthParam(std::string_view text) {
  std::string out(text);
  // a"b\c becomes a'b'c.
  std::ranges::replace(out, '"', '\'');
  std::ranges::replace(out, '\\', '\'');
  return out;
}

bool HasAccessTokenParameter(std::string_view query) {
  for (std::string_view field : text::Split(query, "&")) {
    // Matches the name before any '=', so "access_token" and "access_token=x" count, and
    // "my_access_token=x" does not.
    if (field.substr(0, field.find('=')) == "access_token") return true;
  }
  return false;
}

SignInVerdict Refusal(SignInVerdict::Kind kind, std::string challenge, std::string reason) {
  SignInVerdict v;
  v.kind = kind;
  v.challenge = std::move(challenge);
  v.reason = std::move(reason);
  return v;
}

}  // namespace

SignIn::SignIn(SignInOptions options, std::shared_ptr<TokenVerifier> verifier)
    : options_(std::move(options)), verifier_(std::move(verifier)) {
  json::object doc;
  doc["resource"] = options_.resource;
  doc["authorization_servers"] = json::array{json::string(options_.issuer)};
  // scopes_supported is left out when no scope is configured at all.
  if (std::vector<std::string> all = AllScopes(options_); !all.empty()) {
    json::array scopes;
    for (const std::string& s : all) scopes.emplace_back(s);
    doc["scopes_supported"] = std::move(scopes);
  }
  doc["bearer_methods_supported"] = json::array{"header"};
  metadata_ = json::serialize(doc);
  // The metadata's URL is the resource's origin with the well-known path,
  // suffixed with the resource's own path.
  auto parsed = url::Parse(options_.resource);
  std::string path = parsed ? parsed->path : std::string();
  // The root path is dropped, so a bare origin's metadata is at the well-known path itself.
  if (path == "/") path.clear();
  resource_path_ = kMetadataPath + path;
  // When the resource does not parse, challenges point at the bare well-known path.
  metadata_url_ = parsed ? parsed->scheme + "://" + parsed->host +
                               (parsed->port.empty() ? "" : ":" + parsed->port) + resource_path_
                         : std::string(kMetadataPath);
}

bool SignIn::IsMetadataPath(std::string_view path) const {
  // The /mcp form is accepted whatever the resource's own path is.
  return path == kMetadataPath || path == resource_path_ ||
         path == std::string(kMetadataPath) + "/mcp";
}

std::string SignIn::Challenge(std::string_view error, std::string_view description) const {
  std::string c = "Bearer resource_metadata=\"" + metadata_url_ + "\"";
  std::vector<std::string> scopes = options_.scopes;
  // Challenges name only the required scopes, not the write scope.
  if (!scopes.empty()) c += ", scope=\"" + AuthParam(text::Join(scopes, " ")) + "\"";
  // error is not escaped; the calls here pass only fixed tokens.
  if (!error.empty()) c += ", error=\"" + std::string(error) + "\"";
  if (!description.empty()) c += ", error_description=\"" + AuthParam(description) + "\"";
  return c;
}

SignInVerdict SignIn::Check(std::string_view authorization, std::string_view query) const {
  using Kind = SignInVerdict::Kind;
  // Tested before the header, so a token in the query is refused even when the header holds a good
  // one.
  if (HasAccessTokenParameter(query)) {
    constexpr std::string_view kWhy = "an access token is accepted only in the Authorization field";
    return Refusal(Kind::kBadRequest, Challenge("invalid_request", kWhy), std::string(kWhy));
  }
  // A request without credentials gets a challenge with no error attribute.
  if (authorization.empty()) return Refusal(Kind::kUnauthorized, Challenge("", ""), "no token");
  constexpr std::string_view kScheme = "Bearer ";
  // The scheme is compared without regard to case, and "Bearer " with nothing after it is refused
  // here.
  if (authorization.size() <= kScheme.size() ||
      !text::EqualFold(authorization.substr(0, kScheme.size()), kScheme)) {
    constexpr std::string_view kWhy = "the Authorization field is not a bearer token";
    return Refusal(Kind::kUnauthorized, Challenge("invalid_request", kWhy), std::string(kWhy));
  }
  std::string_view token = text::TrimSpace(authorization.substr(kScheme.size()));
  // The size is tested after trimming and before the verifier sees the token.
  if (token.size() > kMaxTokenBytes) {
    constexpr std::string_view kWhy = "the token is too large";
    return Refusal(Kind::kUnauthorized, Challenge("invalid_token", kWhy), std::string(kWhy));
  }
  auto identity = verifier_->Verify(token);
  if (!identity) {
    // A kScope refusal becomes 403 insufficient_scope, and any other becomes 401 invalid_token.
    // The verifier's reason goes into both the challenge and the log.
    const bool scope = identity.error().kind == TokenRefusal::Kind::kScope;
    return Refusal(
        scope ? Kind::kForbidden : Kind::kUnauthorized,
        Challenge(scope ? "insufficient_scope" : "invalid_token", identity.error().reason),
        identity.error().reason);
  }
  // Each required scope must appear exactly; the first one missing is named.
  for (const std::string& needed : options_.scopes) {
    if (std::ranges::find(identity->scopes, needed) == identity->scopes.end()) {
      std::string why = "the token lacks the scope " + needed;
      return Refusal(Kind::kForbidden, Challenge("insufficient_scope", why), why);
    }
  }
  SignInVerdict allowed;
  allowed.kind = Kind::kAllow;
  allowed.identity = std::move(*identity);
  return allowed;
}

std::string SignIn::MissingWriteScope(const Identity& who) const {
  const std::string& needed = options_.write_scope;
  // Empty means nothing is missing, which is also the answer when no write scope is configured.
  if (needed.empty() || std::ranges::find(who.scopes, needed) != who.scopes.end()) return {};
  return needed;
}

Result<void> CheckSignInUrl(std::string_view name, std::string_view value) {
  auto parsed = url::Parse(value);
  // The raw text is searched for '?' and '#' as well, so a URL ending in a bare "?" also fails.
  const bool ok =
      parsed && !parsed->has_user_info && parsed->query.empty() && parsed->fragment.empty() &&
      value.find_first_of("?#") == std::string_view::npos &&
      (parsed->scheme == "https" || (parsed->scheme == "http" && IsLoopbackHost(parsed->host)));
  if (ok) return {};
  // The value is redacted with url::Redact before it is quoted into the message.
  return Fail(std::string(name) +
              " must be an https URL (http only for a loopback host) without user, query or "
              "fragment, got " +
              text::InQuotes(url::Redact(value)));
}

}  // namespace korvel::httpd
