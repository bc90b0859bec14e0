#include "auth/scheme_notes.h"

#include <algorithm>
#include <set>
#include <utility>

#include "http/http_client.h"
#include "util/text.h"
#include "util/url.h"

namespace korvel::auth {
namespace {

using specloader::SecurityScheme;

bool NamesField(const Headers& fields, std::string_view name) {
  return std::any_of(fields.begin(), fields.end(),
                     [name](const auto& f) { return http::SameFieldName(f.first, name); });
}

// The setting that sends a header field of this name upstream; empty when
// none does.
std::string HeaderSetting(const config::Config& cfg, std::string_view name) {
  if (NamesField(cfg.api_headers, name)) return "KORVEL_API_HEADERS";
  bool forwarded =
      std::any_of(cfg.forward_headers.begin(), cfg.forward_headers.end(),
                  [name](const auto& f) { return http::SameFieldName(f.second, name); });
  return forwarded ? "KORVEL_HTTP_FORWARD_HEADERS" : "";
}

std::string AuthorizationSetting(const config::Config& cfg) {
  if (!cfg.api_token.empty()) return "KORVEL_API_TOKEN";
  if (cfg.oauth.enabled()) return "KORVEL_OAUTH_CLIENT_ID";
  return HeaderSetting(cfg, "Authorization");
}

std::string KeySetting(const config::Config& cfg, const SecurityScheme& s,
                       const std::optional<KeyPlace>& key) {
  if (key && key->scheme == s.name) return "KORVEL_API_KEY";
  if (s.in == "header") return HeaderSetting(cfg, s.param);
  if (s.in == "cookie") return HeaderSetting(cfg, "Cookie");
  bool in_query =
      s.in == "query" && std::any_of(cfg.api_query.begin(), cfg.api_query.end(),
                                     [&s](const auto& f) { return f.first == s.param; });
  return in_query ? "KORVEL_API_QUERY" : "";
}

// The setting that provides s; empty when none does. A kind korvel-mcp
// knows nothing of needs nothing it could suggest: kNoSetting.
constexpr std::string_view kNoSetting = "-";
std::string CoveringSetting(const config::Config& cfg, const SecurityScheme& s,
                            const std::optional<KeyPlace>& key) {
  if (s.type == "apiKey") return KeySetting(cfg, s, key);
  if (s.type == "http" && s.http_scheme == "basic") {
    auto base = url::Parse(cfg.api_base_url);
    if (base && !base->user.empty()) return "KORVEL_API_URL";
    return HeaderSetting(cfg, "Authorization");
  }
  if (s.type == "http" && s.http_scheme != "bearer") return HeaderSetting(cfg, "Authorization");
  if (s.type == "http" || s.type == "oauth2" || s.type == "openIdConnect") {
    return AuthorizationSetting(cfg);
  }
  return std::string(kNoSetting);
}

bool Covers(const config::Config& cfg, const SecurityScheme& s,
            const std::optional<KeyPlace>& key) {
  return !CoveringSetting(cfg, s, key).empty();
}

// What s asks for and the setting that provides it.
std::pair<std::string, std::string> WhatAndSetting(const SecurityScheme& s) {
  if (s.type == "apiKey") {
    std::string where = s.in == "query"    ? "query parameter "
                        : s.in == "cookie" ? "cookie "
                                           : "header ";
    return {"an API key in " + where + text::InQuotes(s.param), "KORVEL_API_KEY"};
  }
  if (s.type == "http" && s.http_scheme == "basic") {
    return {"HTTP Basic credentials",
            "KORVEL_API_URL with a user and password (https://user:password@host)"};
  }
  if (s.type == "http" && s.http_scheme != "bearer") {
    return {"HTTP " + text::InQuotes(s.http_scheme) + " authentication",
            "KORVEL_API_HEADERS with an Authorization field"};
  }
  if (s.type == "http") return {"a bearer token", "KORVEL_API_TOKEN"};
  if (s.type == "oauth2" && !s.token_url.empty()) {
    return {"OAuth 2.0 client credentials",
            "KORVEL_OAUTH_CLIENT_ID and KORVEL_OAUTH_CLIENT_SECRET"};
  }
  if (s.type == "oauth2") {
    return {"an OAuth 2.0 access token",
            "KORVEL_API_TOKEN, or KORVEL_OAUTH_TOKEN_URL, KORVEL_OAUTH_CLIENT_ID and "
            "KORVEL_OAUTH_CLIENT_SECRET"};
  }
  if (s.type == "openIdConnect") return {"an OpenID Connect token", "KORVEL_API_TOKEN"};
  return {"credentials of the kind " + text::InQuotes(s.type), ""};
}

std::string Line(const SecurityScheme& s) {
  auto [what, setting] = WhatAndSetting(s);
  return "auth: the description asks for " + what + " (scheme " + text::InQuotes(s.name) +
         "); set " + setting;
}

// Every requirement of the description: the default, then the operations'.
std::vector<const specloader::SecurityRequirement*> Requirements(
    const specloader::Security& security) {
  std::vector<const specloader::SecurityRequirement*> out = {&security.default_requirement};
  for (const auto& r : security.operation_requirements) out.push_back(&r);
  return out;
}

}  // namespace

std::optional<KeyPlace> PlaceKey(const config::Config& cfg, const specloader::Security& security,
                                 std::string* problem) {
  if (cfg.api_key.empty()) return std::nullopt;
  std::vector<const SecurityScheme*> keys;
  for (const SecurityScheme& s : security.schemes) {
    if (s.type == "apiKey" && (cfg.api_key_scheme.empty() || s.name == cfg.api_key_scheme)) {
      keys.push_back(&s);
    }
  }
  if (keys.size() == 1) {
    const SecurityScheme& s = *keys.front();
    if (s.in == "header" || s.in == "query" || s.in == "cookie") {
      return KeyPlace{s.name, s.in, s.param};
    }
    *problem = "auth: the API key scheme " + text::InQuotes(s.name) + " puts its key in " +
               text::InQuotes(s.in) + ", which korvel-mcp cannot; KORVEL_API_KEY is not sent";
  } else if (keys.empty() && !cfg.api_key_scheme.empty()) {
    *problem = "auth: the description has no API key scheme " + text::InQuotes(cfg.api_key_scheme) +
               " (KORVEL_API_KEY_SCHEME); KORVEL_API_KEY is not sent";
  } else if (keys.empty()) {
    *problem =
        "auth: the description has no API key security scheme; KORVEL_API_KEY is not sent "
        "(KORVEL_API_HEADERS or KORVEL_API_QUERY place a key by name)";
  } else {
    std::string names;
    for (const SecurityScheme* s : keys) names += (names.empty() ? "" : ", ") + s->name;
    *problem = "auth: the description has several API key schemes (" + names +
               "); set KORVEL_API_KEY_SCHEME to the one KORVEL_API_KEY is for";
  }
  return std::nullopt;
}

namespace {

// The names of the schemes that some requirement of the description needs
// and no setting covers: those of the requirements none of whose
// alternatives is covered.
std::set<std::string> Uncovered(const config::Config& cfg, const specloader::Security& security,
                                const std::optional<KeyPlace>& key) {
  std::set<std::string> names;
  auto covered = [&](const std::string& name) {
    const SecurityScheme* s = security.Find(name);
    return s == nullptr || Covers(cfg, *s, key);
  };
  for (const specloader::SecurityRequirement* r : Requirements(security)) {
    bool met = r->empty();
    for (const auto& alternative : *r) {
      met = met || std::all_of(alternative.begin(), alternative.end(), covered);
    }
    if (met) continue;
    for (const auto& alternative : *r) {
      for (const std::string& name : alternative) {
        if (!covered(name)) names.insert(name);
      }
    }
  }
  return names;
}

}  // namespace

std::vector<std::string> UncoveredSchemes(const config::Config& cfg,
                                          const specloader::Security& security,
                                          const std::optional<KeyPlace>& key) {
  std::vector<std::string> out;
  for (const std::string& name : Uncovered(cfg, security, key)) {
    out.push_back(Line(*security.Find(name)));
  }
  return out;
}

std::vector<SchemeNeed> SchemeNeeds(const config::Config& cfg, const specloader::Security& security,
                                    const std::optional<KeyPlace>& key) {
  std::vector<SchemeNeed> out;
  const std::set<std::string> uncovered = Uncovered(cfg, security, key);
  for (const SecurityScheme& s : security.schemes) {
    auto [what, setting] = WhatAndSetting(s);
    SchemeNeed need{.name = s.name,
                    .type = s.type,
                    .what = std::move(what),
                    .setting = std::move(setting),
                    .covered_by = CoveringSetting(cfg, s, key),
                    .required = false,
                    .wanted = uncovered.contains(s.name)};
    for (const specloader::SecurityRequirement* r : Requirements(security)) {
      for (const auto& alternative : *r) {
        need.required =
            need.required || std::ranges::find(alternative, s.name) != alternative.end();
      }
    }
    if (need.covered_by == kNoSetting) need.covered_by.clear();
    out.push_back(std::move(need));
  }
  return out;
}

}  // namespace korvel::auth
