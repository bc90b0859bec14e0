// The binary against APIs that take their key where their description's
// apiKey scheme says: in a header, the query or a cookie; with fixed query
// fields beside it. No key reaches another origin after a redirect, and
// none shows in a log line or a result. A scheme that no setting covers is
// named in the log with the setting that would.
#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

constexpr char kKey[] = "key-c41f07";
constexpr char kTenant[] = "acme-7f3e";

std::string Document(const std::string& schemes, const std::string& security) {
  return R"({"openapi":"3.0.0","components":{"securitySchemes":)" + schemes + R"(},"security":)" +
         security + R"(,"paths":{
    "/items":{"get":{"operationId":"listItems","parameters":[
      {"name":"q","in":"query","schema":{"type":"string"}},
      {"name":"tenant","in":"query","schema":{"type":"string"}}]}},
    "/away":{"get":{"operationId":"away"}},
    "/gone":{"get":{"operationId":"gone"}}}})";
}

std::string Header(const FakeUpstream::Recorded& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? "(none)" : it->second;
}

TEST(ApiKeyE2E, TheKeyGoesWhereTheDescriptionSaysAndNowhereElse) {
  struct Case {
    std::string in, name;
    // The key as the API received it, from the recorded request.
    std::function<std::string(const FakeUpstream::Recorded&)> received;
  } cases[] = {
      {"header", "X-Api-Key", [](const auto& r) { return Header(r, "X-Api-Key"); }},
      {"query", "api_key",
       [](const auto& r) {
         size_t at = r.query.find("api_key=");
         return at == std::string::npos ? "(none)"
                                        : r.query.substr(at + 8, r.query.find('&', at) - at - 8);
       }},
      {"cookie", "sid", [](const auto& r) { return Header(r, "Cookie"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    FakeUpstream api, other;
    other.AllowUnexpected(true);
    api.SetDocument(
        Document(R"({"Key":{"type":"apiKey","in":")" + c.in + R"(","name":")" + c.name + R"("}})",
                 R"([{"Key":[]}])"));
    api.Handle("GET", "/items", [](const httplib::Request& req, httplib::Response& res) {
      bool ours = req.get_param_value("tenant") == kTenant;
      res.set_content(R"({"ours":)" + std::string(ours ? "true" : "false") + R"(,"tenants":)" +
                          std::to_string(req.get_param_value_count("tenant")) + "}",
                      "application/json");
    });
    // Sends the client elsewhere with the query it came with.
    api.Handle("GET", "/away", [&other](const httplib::Request& req, httplib::Response& res) {
      std::string target = req.target;
      res.status = 302;
      res.set_header("Location", other.url() + "/landing" + target.substr(target.find('?')));
    });
    api.Handle("GET", "/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", std::string(kClosedURL) + "/nowhere");
    });
    Subprocess::Options opts;
    opts.unset_env = {"KORVEL_SPEC_URL", "KORVEL_API_KEY_SCHEME", "KORVEL_API_HEADERS"};
    opts.env = {{"KORVEL_API_URL", api.url()},
                {"KORVEL_API_KEY", kKey},
                {"KORVEL_API_QUERY", std::string("tenant=") + kTenant + "\n"}};
    auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->WaitForStderr("loaded 3 tools\n")) << p->Stderr();
    Initialize(*p);
    std::vector<std::string> results;
    bool is_error = true;
    // An argument cannot replace a fixed query field.
    results.push_back(CallTool(*p, 1, "callOperation",
                               R"({"name":"listItems","arguments":{"q":"x y","tenant":"evil"}})",
                               &is_error));
    EXPECT_FALSE(is_error);
    EXPECT_EQ(results.back(), "{\n  \"ours\": true,\n  \"tenants\": 1\n}");
    const auto calls = api.requests();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(c.received(calls.back()), c.in == "cookie" ? std::string("sid=") + kKey : kKey);
    EXPECT_NE(calls.back().query.find("q=x+y"), std::string::npos) << calls.back().query;

    // A redirect to another origin carries neither the key nor the fixed field.
    results.push_back(CallTool(*p, 2, "callOperation", R"({"name":"away"})"));
    const auto landed = other.requests();
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].target.find(kKey), std::string::npos) << landed[0].target;
    EXPECT_EQ(landed[0].target.find(kTenant), std::string::npos) << landed[0].target;
    EXPECT_EQ(Header(landed[0], c.name), "(none)");
    EXPECT_EQ(Header(landed[0], "Cookie"), "(none)");

    // An error naming the request's URL shows the query secrets as ***.
    results.push_back(CallTool(*p, 3, "callOperation", R"({"name":"gone"})", &is_error));
    EXPECT_TRUE(is_error);
    EXPECT_NE(results.back().find("tenant=***"), std::string::npos) << results.back();

    p->CloseStdin();
    EXPECT_EQ(p->Wait(), 0);
    EXPECT_EQ(p->Stderr().find("auth:"), std::string::npos) << p->Stderr();
    for (const std::string& text : results) {
      for (const char* secret : {kKey, kTenant}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
        EXPECT_EQ(p->Stderr().find(secret), std::string::npos) << p->Stderr();
      }
    }
  }
}

TEST(ApiKeyE2E, AnUncoveredSchemeIsNamedWithTheSettingThatWouldCoverIt) {
  FakeUpstream api;
  api.SetDocument(Document(R"({"ApiKeyAuth":{"type":"apiKey","in":"query","name":"api_key"},
      "TeamKey":{"type":"apiKey","in":"header","name":"X-Team"}})",
                           R"([{"ApiKeyAuth":[],"TeamKey":[]}])"));
  Subprocess::Options opts;
  opts.unset_env = {"KORVEL_SPEC_URL", "KORVEL_API_KEY", "KORVEL_API_QUERY"};
  opts.env = {{"KORVEL_API_URL", api.url()}, {"KORVEL_API_HEADERS", "X-Team: team-9d"}};
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("loaded 3 tools\n")) << p->Stderr();
  p->CloseStdin();
  EXPECT_EQ(p->Wait(), 0);
  const std::string err = p->Stderr();
  EXPECT_NE(err.find(" auth: the description asks for an API key in query parameter \"api_key\" "
                     "(scheme \"ApiKeyAuth\"); set KORVEL_API_KEY\n"),
            std::string::npos)
      << err;
  // The header key is covered by KORVEL_API_HEADERS: one line only.
  EXPECT_EQ(err.find("auth:"), err.rfind("auth:")) << err;
  EXPECT_EQ(err.find("team-9d"), std::string::npos);
}

}  // namespace
}  // namespace korvel::testing
