#include "auth/credentials.h"

#include <algorithm>

#include "util/log.h"
#include "util/percent.h"
#include "util/url.h"

namespace korvel::auth {
namespace {

void Add(Placed& placed, std::string name, std::string value) {
  std::erase_if(placed.headers,
                [&name](const auto& f) { return http::SameFieldName(f.first, name); });
  placed.secrets.push_back(value);
  placed.headers.emplace_back(std::move(name), std::move(value));
}

void AddQuery(Placed& placed, std::string_view name, std::string_view value) {
  std::string encoded = text::PercentEncode(value);
  placed.secrets.emplace_back(value);
  if (encoded != value) placed.secrets.push_back(encoded);
  placed.query.emplace_back(text::PercentEncode(name), std::move(encoded));
}

}  // namespace

Credentials::Credentials(const config::Config& cfg, std::shared_ptr<http::HttpClient> token_client)
    : cfg_(cfg), current_(std::make_shared<const FromDescription>()) {
  if (cfg.oauth.enabled()) {
    tokens_ = std::make_unique<TokenSource>(cfg.oauth, std::move(token_client));
  }
}

bool Credentials::empty() const {
  return !tokens_ && cfg_.api_key.empty() && cfg_.api_query.empty() && cfg_.forward_headers.empty();
}

void Credentials::Describe(const specloader::Security& security) {
  auto next = std::make_shared<FromDescription>();
  std::string problem;
  next->key = PlaceKey(cfg_, security, &problem);
  for (const auto& s : security.schemes) {
    if (s.type == "oauth2" && !s.token_url.empty()) {
      next->token_url = s.token_url;
      break;
    }
  }
  std::vector<std::string> lines = UncoveredSchemes(cfg_, security, next->key);
  if (!problem.empty()) lines.insert(lines.begin(), problem);
  if (tokens_ && cfg_.oauth.token_url.empty() && next->token_url.empty()) {
    lines.insert(lines.begin(),
                 "auth: the description names no OAuth 2.0 client-credentials flow; set "
                 "KORVEL_OAUTH_TOKEN_URL");
  }
  std::lock_guard<std::mutex> lock(mu_);
  current_ = std::move(next);
  for (std::string& line : lines) {
    if (logged_.insert(line).second) Log(line);
  }
}

std::shared_ptr<const Credentials::FromDescription> Credentials::Current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}

Result<std::string> Credentials::TokenURL(const FromDescription& d) const {
  if (!cfg_.oauth.token_url.empty()) return cfg_.oauth.token_url;
  if (d.token_url.empty()) {
    return Fail(
        "oauth token: no token URL: the description names no client-credentials flow; set "
        "KORVEL_OAUTH_TOKEN_URL");
  }
  if (!url::IsHttp(d.token_url)) {
    return Fail("oauth token: the description's token URL \"" + d.token_url +
                "\" is not an http(s) URL; set KORVEL_OAUTH_TOKEN_URL");
  }
  return d.token_url;
}

Result<Placed> Credentials::For(const Context& ctx, const Headers& forwarded) {
  Placed placed;
  std::shared_ptr<const FromDescription> d = Current();
  auto forwards = [&forwarded](std::string_view name) {
    return std::any_of(forwarded.begin(), forwarded.end(),
                       [name](const auto& f) { return http::SameFieldName(f.first, name); });
  };
  if (tokens_ && !forwards("Authorization")) {
    auto url = TokenURL(*d);
    if (!url) return Fail(url.error());
    auto token = tokens_->Token(*url, ctx);
    if (!token) return Fail(token.error());
    placed.token = *token;
    placed.secrets.push_back(*token);
    Add(placed, "Authorization", "Bearer " + *token);
  }
  if (d->key && !cfg_.api_key.empty()) {
    if (d->key->in == "query") {
      AddQuery(placed, d->key->param, cfg_.api_key);
    } else if (d->key->in == "cookie") {
      placed.secrets.push_back(cfg_.api_key);
      Add(placed, "Cookie", d->key->param + "=" + cfg_.api_key);
    } else {
      Add(placed, d->key->param, cfg_.api_key);
    }
  }
  for (const auto& [name, value] : cfg_.api_query) AddQuery(placed, name, value);
  for (const auto& [name, value] : forwarded) Add(placed, name, value);
  return placed;
}

void Credentials::RejectToken(const std::string& token) {
  if (tokens_) tokens_->Reject(token);
}

}  // namespace korvel::auth
