#include "auth/scheme_notes.h"

#include <gtest/gtest.h>

#include <map>

#include "util/json_text.h"

namespace korvel::auth {
namespace {

specloader::Security Read(const std::string& doc) {
  auto root = json::Parse(doc);
  EXPECT_TRUE(root) << doc;
  return root ? specloader::ReadSecurity(*root) : specloader::Security{};
}

constexpr char kSchemes[] = R"({"openapi":"3.0.0","components":{"securitySchemes":{
  "query":{"type":"apiKey","in":"query","name":"api_key"},
  "header":{"type":"apiKey","in":"header","name":"X-Key"},
  "bearer":{"type":"http","scheme":"Bearer"},
  "basic":{"type":"http","scheme":"basic"},
  "cc":{"type":"oauth2","flows":{"clientCredentials":{"tokenUrl":"https://a.test/token"}}}}},)";

std::string Doc(const std::string& security, const std::string& operation_security = "") {
  std::string op = operation_security.empty() ? "{}" : R"({"security":)" + operation_security + "}";
  return kSchemes + std::string(R"("security":)") + security + R"(,"paths":{"/a":{"get":)" + op +
         "}}}";
}

TEST(SchemeNotes, ReadsSchemesAndRequirementsOfBothVersions) {
  auto s = Read(Doc(R"([{"cc":["read"]},{"query":[],"header":[]}])", "[]"));
  ASSERT_EQ(s.schemes.size(), 5u);
  EXPECT_EQ(s.Find("cc")->token_url, "https://a.test/token");
  EXPECT_EQ(s.Find("bearer")->http_scheme, "bearer");
  EXPECT_EQ(s.Find("query")->param, "api_key");
  EXPECT_EQ(s.default_requirement, (specloader::SecurityRequirement{{"cc"}, {"header", "query"}}));
  EXPECT_EQ(s.operation_requirements, std::vector<specloader::SecurityRequirement>{{}});

  auto swagger = Read(R"({"swagger":"2.0","securityDefinitions":{
    "app":{"type":"oauth2","flow":"application","tokenUrl":"https://b.test/t"},
    "b":{"type":"basic"}},"security":[{"b":[]}]})");
  EXPECT_EQ(swagger.Find("app")->token_url, "https://b.test/t");
  EXPECT_EQ(swagger.Find("b")->type, "http");
  EXPECT_EQ(swagger.Find("b")->http_scheme, "basic");
}

TEST(SchemeNotes, NamesEachRequiredSchemeNoSettingCovers) {
  struct Case {
    std::string doc;
    config::Config cfg;
    std::vector<std::string> lines;
  } cases[] = {
      {Doc(R"([{"query":[]}])"),
       {},
       {"auth: the description asks for an API key in query parameter \"api_key\" (scheme "
        "\"query\"); set KORVEL_API_KEY"}},
      {Doc(R"([{"query":[]}])"), {.api_query = {{"api_key", "k"}}}, {}},
      // One covered alternative is enough.
      {Doc(R"([{"bearer":[]},{"header":[]}])"), {.api_headers = {{"x-key", "k"}}}, {}},
      {Doc(R"([{"bearer":[]},{"cc":[]}])"),
       {},
       {"auth: the description asks for a bearer token (scheme \"bearer\"); set KORVEL_API_TOKEN",
        "auth: the description asks for OAuth 2.0 client credentials (scheme \"cc\"); set "
        "KORVEL_OAUTH_CLIENT_ID and KORVEL_OAUTH_CLIENT_SECRET"}},
      {Doc(R"([{"cc":[]}])"), {.oauth = {.client_id = "id", .client_secret = "s"}}, {}},
      {Doc(R"([{"basic":[]}])"), {.api_base_url = "https://u:p@api.test"}, {}},
      {Doc(R"([{"basic":[]}])"),
       {.api_base_url = "https://api.test"},
       {"auth: the description asks for HTTP Basic credentials (scheme \"basic\"); set "
        "KORVEL_API_URL with a user and password (https://user:password@host)"}},
      // A public description, and an operation that asks for more.
      {Doc("[]"), {}, {}},
      {Doc("[]", R"([{"header":[]}])"), {.forward_headers = {{"X-In", "X-Key"}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(UncoveredSchemes(c.cfg, Read(c.doc), std::nullopt), c.lines);
  }
}

// Each scheme names the setting that covers it, and whether any requirement
// needs it.
TEST(SchemeNotes, NeedsNameTheCoveringSetting) {
  auto security = Read(Doc(R"([{"bearer":[]},{"basic":[]}])", R"([{"header":[]}])"));
  auto covered_by = [&](const config::Config& cfg, const std::optional<KeyPlace>& key) {
    std::map<std::string, std::string> out;
    for (const SchemeNeed& n : SchemeNeeds(cfg, security, key)) out[n.name] = n.covered_by;
    return out;
  };
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(covered_by({}, std::nullopt),
            (Map{{"basic", ""}, {"bearer", ""}, {"cc", ""}, {"header", ""}, {"query", ""}}));
  EXPECT_EQ(covered_by({.api_base_url = "https://u:p@api.test",
                        .api_token = "t",
                        .api_query = {{"api_key", "k"}},
                        .forward_headers = {{"X-In", "x-key"}}},
                       std::nullopt),
            (Map{{"basic", "KORVEL_API_URL"},
                 {"bearer", "KORVEL_API_TOKEN"},
                 {"cc", "KORVEL_API_TOKEN"},
                 {"header", "KORVEL_HTTP_FORWARD_HEADERS"},
                 {"query", "KORVEL_API_QUERY"}}));
  EXPECT_EQ(covered_by({.api_headers = {{"Authorization", "Basic x"}}},
                       KeyPlace{"header", "header", "X-Key"}),
            (Map{{"basic", "KORVEL_API_HEADERS"},
                 {"bearer", "KORVEL_API_HEADERS"},
                 {"cc", "KORVEL_API_HEADERS"},
                 {"header", "KORVEL_API_KEY"},
                 {"query", ""}}));
  std::vector<std::string> required;
  for (const SchemeNeed& n : SchemeNeeds({}, security, std::nullopt)) {
    if (n.required) required.push_back(n.name);
  }
  EXPECT_EQ(required, (std::vector<std::string>{"basic", "bearer", "header"}));
  // Wanted: named by a requirement that no alternative meets, as the log
  // lines name them. The token meets the default's bearer alternative.
  auto wanted = [&](const config::Config& cfg) {
    std::vector<std::string> out;
    for (const SchemeNeed& n : SchemeNeeds(cfg, security, std::nullopt)) {
      if (n.wanted) out.push_back(n.name);
    }
    return out;
  };
  EXPECT_EQ(wanted({}), (std::vector<std::string>{"basic", "bearer", "header"}));
  EXPECT_EQ(wanted({.api_token = "t"}), std::vector<std::string>{"header"});
}

TEST(SchemeNotes, PlacesTheKeyByTheOnlyOrTheNamedScheme) {
  auto s = Read(Doc("[]"));
  std::string problem;
  EXPECT_FALSE(PlaceKey({.api_key = "k"}, s, &problem));
  EXPECT_EQ(problem,
            "auth: the description has several API key schemes (header, query); set "
            "KORVEL_API_KEY_SCHEME to the one KORVEL_API_KEY is for");
  auto named = PlaceKey({.api_key = "k", .api_key_scheme = "query"}, s, &problem);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->in, "query");
  EXPECT_EQ(named->param, "api_key");
  EXPECT_TRUE(UncoveredSchemes({}, Read(Doc(R"([{"query":[]}])")), named).empty());
  problem.clear();
  EXPECT_FALSE(PlaceKey({}, s, &problem));
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace korvel::auth
