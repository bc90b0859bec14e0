// The binary against an API behind OAuth 2.0 client credentials: a local
// token endpoint issues numbered tokens, the API accepts the ones the test
// says. Calls carry a token asked for once and shared, refreshed before it
// expires or once after a 401, and the client secret never shows.
#include <atomic>
#include <thread>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"
#include "util/base64.h"

namespace korvel::testing {
namespace {

constexpr char kClientId[] = "client-a1";
constexpr char kSecret[] = "s3cr3t-5b1e9d";

std::string Document(const std::string& token_url) {
  return R"({"openapi":"3.0.0","components":{"securitySchemes":{"oauth":{"type":"oauth2",
    "flows":{"clientCredentials":{"tokenUrl":")" +
         token_url + R"(","scopes":{"read":"r"}}}}}},"security":[{"oauth":["read"]}],"paths":{
    "/pets/{id}":{"get":{"operationId":"getPet","parameters":[{"name":"id","in":"path",
      "required":true,"schema":{"type":"integer"}}]}},
    "/denied":{"get":{"operationId":"denied"}},
    "/health":{"get":{"operationId":"health","security":[]}}}})";
}

// A token endpoint that issues "oauth-tok-1", "oauth-tok-2", ... to the
// right client, authenticated by HTTP Basic or in the body.
struct TokenEndpoint {
  // Ahead of the server: its handler threads read them until it stops.
  std::atomic<bool> hang{false};      // hold every request until the end
  std::atomic<bool> answered{false};  // a held request was answered
  std::atomic<bool> ending{false};
  FakeUpstream server;
  std::atomic<int> issued{0};
  std::string expires_in = "3600";
  bool body_auth = false;
  bool echo_authorization = false;  // a refusal's error code is the Authorization field
  std::string secret = kSecret;
  int delay_ms = 0;  // how slow the endpoint answers

  TokenEndpoint() {
    server.Handle("POST", "/token", [this](const httplib::Request& req, httplib::Response& res) {
      if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      while (hang && !ending) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (hang) answered = true;
      std::string basic = "Basic " + base64::Encode(std::string(kClientId) + ":" + secret);
      bool ok = req.body.starts_with("grant_type=client_credentials&scope=read%20write") &&
                (body_auth ? req.body.ends_with(std::string("&client_id=") + kClientId +
                                                "&client_secret=" + secret) &&
                                 !req.has_header("Authorization")
                           : req.get_header_value("Authorization") == basic);
      if (!ok) {
        res.status = 401;
        std::string code =
            echo_authorization ? req.get_header_value("Authorization") : "invalid_client";
        res.set_content(R"({"error":")" + code + R"(","error_description":"bad client"})",
                        "application/json");
        return;
      }
      res.set_content(R"({"access_token":"oauth-tok-)" + std::to_string(++issued) +
                          R"(","token_type":"Bearer","expires_in":)" + expires_in + "}",
                      "application/json");
    });
  }
  ~TokenEndpoint() { ending = true; }
  std::string url() const { return server.url() + "/token"; }
  size_t requests() const { return server.requests().size(); }
};

// The API: getPet answers 200 to a token `accepts` approves, 401 to any
// other; denied refuses every token.
struct Api {
  FakeUpstream server;
  std::function<bool(const std::string&)> accepts = [](const std::string&) { return true; };

  explicit Api(const std::string& token_url) {
    server.SetDocument(Document(token_url));
    server.Handle("GET", "/pets/7", [this](const httplib::Request& req, httplib::Response& res) {
      std::string auth = req.get_header_value("Authorization");
      bool ok = auth.starts_with("Bearer oauth-tok-") && accepts(auth.substr(7));
      res.status = ok ? 200 : 401;
      res.set_content(ok ? R"({"id":7})" : R"({"message":"token refused"})", "application/json");
    });
    server.Handle("GET", "/denied", [](const httplib::Request&, httplib::Response& res) {
      res.status = 401;
      res.set_content(R"({"message":"never"})", "application/json");
    });
  }
  std::vector<std::string> TokensSeen(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      if (r.path == path) out.push_back(r.headers.find("Authorization")->second);
    }
    return out;
  }
};

Subprocess::Options Env(const Api& api, const std::map<std::string, std::string>& extra) {
  Subprocess::Options opts;
  opts.unset_env = {"KORVEL_SPEC_URL", "KORVEL_API_TOKEN", "KORVEL_OAUTH_TOKEN_URL"};
  opts.env = {{"KORVEL_API_URL", api.server.url()},
              {"KORVEL_OAUTH_CLIENT_ID", kClientId},
              {"KORVEL_OAUTH_CLIENT_SECRET", kSecret},
              {"KORVEL_OAUTH_SCOPES", "read write"}};
  for (const auto& [k, v] : extra) opts.env[k] = v;
  return opts;
}

std::unique_ptr<Subprocess> Start(const Subprocess::Options& opts) {
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  if (p && !p->WaitForStderr("loaded 3 tools\n")) ADD_FAILURE() << p->Stderr();
  if (p) Initialize(*p);
  return p;
}

// Ends p and checks that no text it wrote holds the secret.
void ExpectSecretKept(Subprocess& p, const std::vector<std::string>& results) {
  p.CloseStdin();
  p.Wait();
  EXPECT_EQ(p.Stderr().find(kSecret), std::string::npos) << p.Stderr();
  for (const std::string& text : results) EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
}

TEST(OAuthE2E, ClientAuthenticatesByBasicOrInTheBodyAndOneTokenServesEveryCall) {
  for (bool body : {false, true}) {
    SCOPED_TRACE(body ? "body" : "basic");
    TokenEndpoint tokens;
    tokens.body_auth = body;
    Api api(tokens.url());
    // By Basic, the token URL is the description's; in the body, the setting's.
    std::map<std::string, std::string> extra;
    if (body) {
      extra = {{"KORVEL_OAUTH_CLIENT_AUTH", "body"}, {"KORVEL_OAUTH_TOKEN_URL", tokens.url()}};
      api.server.SetDocument(Document("http://127.0.0.1:9/not-used"));
    }
    auto p = Start(Env(api, extra));
    ASSERT_TRUE(p);
    std::vector<std::string> results;
    for (int id = 1; id <= 3; ++id) {
      bool is_error = true;
      results.push_back(CallTool(*p, id, "callOperation",
                                 R"({"name":"getPet","arguments":{"id":7}})", &is_error));
      EXPECT_FALSE(is_error) << results.back();
    }
    EXPECT_EQ(tokens.issued, 1);
    EXPECT_EQ(api.TokensSeen("/pets/7"), std::vector<std::string>(3, "Bearer oauth-tok-1"));
    // The public operation says so in its full description.
    results.push_back(CallTool(*p, 4, "describeOperation", R"({"name":"health","detail":"full"})"));
    EXPECT_NE(results.back().find("\nSecurity: none (no credentials)\n"), std::string::npos)
        << results.back();
    results.push_back(CallTool(*p, 5, "describeOperation", R"({"name":"getPet","detail":"full"})"));
    EXPECT_EQ(results.back().find("Security:"), std::string::npos) << results.back();
    ExpectSecretKept(*p, results);
  }
}

TEST(OAuthE2E, ATokenAboutToExpireIsRefreshed) {
  TokenEndpoint tokens;
  tokens.expires_in = "2";  // used to its end, then refreshed
  Api api(tokens.url());
  auto p = Start(Env(api, {}));
  ASSERT_TRUE(p);
  std::vector<std::string> results;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int id = 1;
  while (api.TokensSeen("/pets/7").empty() ||
         api.TokensSeen("/pets/7").back() == "Bearer oauth-tok-1") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the token was never refreshed";
    bool is_error = true;
    results.push_back(CallTool(*p, id++, "callOperation",
                               R"({"name":"getPet","arguments":{"id":7}})", &is_error));
    ASSERT_FALSE(is_error) << results.back();
  }
  EXPECT_EQ(api.TokensSeen("/pets/7").front(), "Bearer oauth-tok-1");
  EXPECT_EQ(api.TokensSeen("/pets/7").back(), "Bearer oauth-tok-2");
  EXPECT_EQ(tokens.issued, 2);
  ExpectSecretKept(*p, results);
}

TEST(OAuthE2E, A401GetsOneNewTokenAndOneRetryNeverALoop) {
  TokenEndpoint tokens;
  Api api(tokens.url());
  api.accepts = [](const std::string& token) { return token != "oauth-tok-1"; };  // revoked
  auto p = Start(Env(api, {}));
  ASSERT_TRUE(p);
  std::vector<std::string> results;
  bool is_error = true;
  results.push_back(
      CallTool(*p, 1, "callOperation", R"({"name":"getPet","arguments":{"id":7}})", &is_error));
  EXPECT_FALSE(is_error) << results.back();
  EXPECT_EQ(api.TokensSeen("/pets/7"),
            (std::vector<std::string>{"Bearer oauth-tok-1", "Bearer oauth-tok-2"}));
  // An operation that refuses every token: one retry, then the API's answer.
  results.push_back(CallTool(*p, 2, "callOperation", R"({"name":"denied"})", &is_error));
  EXPECT_TRUE(is_error);
  EXPECT_NE(results.back().find("never"), std::string::npos) << results.back();
  EXPECT_EQ(api.TokensSeen("/denied"),
            (std::vector<std::string>{"Bearer oauth-tok-2", "Bearer oauth-tok-3"}));
  EXPECT_EQ(tokens.issued, 3);
  ExpectSecretKept(*p, results);
}

TEST(OAuthE2E, FiftyConcurrentCallsMakeOneTokenRequest) {
  TokenEndpoint tokens;
  tokens.delay_ms = 300;  // a slow endpoint: the calls pile up behind the first request
  Api api(tokens.url());
  auto p = Start(Env(api, {}));
  ASSERT_TRUE(p);
  constexpr int kCalls = 50;
  for (int id = 1; id <= kCalls; ++id) {
    p->WriteLine(
        R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
        R"(,"method":"tools/call","params":{"name":"callOperation","arguments":{"name":"getPet","arguments":{"id":7}}}})");
  }
  int ok = 0;
  std::vector<std::string> results;
  for (int i = 0; i < kCalls; ++i) {
    auto m = ReadMessage(*p, std::chrono::seconds(30));
    ASSERT_TRUE(m.is_object());
    results.push_back(boost::json::serialize(m));
    if (!m.at("result").as_object().contains("isError")) ++ok;
  }
  EXPECT_EQ(ok, kCalls);
  EXPECT_EQ(tokens.issued, 1);
  EXPECT_EQ(api.TokensSeen("/pets/7").size(), static_cast<size_t>(kCalls));
  ExpectSecretKept(*p, results);
}

TEST(OAuthE2E, AWrongSecretGivesAClearErrorWithoutTheSecret) {
  TokenEndpoint tokens;
  tokens.secret = "the-right-one";
  Api api(tokens.url());
  auto p = Start(Env(api, {}));
  ASSERT_TRUE(p);
  bool is_error = false;
  std::string text =
      CallTool(*p, 1, "callOperation", R"({"name":"getPet","arguments":{"id":7}})", &is_error);
  EXPECT_TRUE(is_error);
  EXPECT_TRUE(text.starts_with("oauth token: 401 invalid_client")) << text;
  EXPECT_TRUE(api.TokensSeen("/pets/7").empty());
  ExpectSecretKept(*p, {text});
}

// A token that lives under a second was asked for again by every call.
TEST(OAuthE2E, ATokenOfUnderASecondServesTheCallsWithinItsLife) {
  TokenEndpoint tokens;
  tokens.expires_in = "0.9";
  Api api(tokens.url());
  auto p = Start(Env(api, {}));
  ASSERT_TRUE(p);
  for (int id = 1; id <= 3; ++id) {
    bool is_error = true;
    std::string text =
        CallTool(*p, id, "callOperation", R"({"name":"getPet","arguments":{"id":7}})", &is_error);
    EXPECT_FALSE(is_error) << text;
  }
  EXPECT_EQ(tokens.issued, 1);
}

// A token endpoint that never answers held a call with a 3 s timeout for
// the token request's own 30 s, every time.
TEST(OAuthE2E, ATokenRequestEndsWithItsCallsTimeout) {
  TokenEndpoint tokens;
  tokens.hang = true;
  Api api(tokens.url());
  auto p = Start(Env(api, {{"KORVEL_CALL_TIMEOUT", "3"}}));
  ASSERT_TRUE(p);
  bool is_error = false;
  EXPECT_EQ(
      CallTool(*p, 1, "callOperation", R"({"name":"getPet","arguments":{"id":7}})", &is_error),
      "call timed out after 3 s (KORVEL_CALL_TIMEOUT) and was aborted; the API may still "
      "have carried it out.");
  EXPECT_TRUE(is_error);
  EXPECT_FALSE(tokens.answered);  // answered while the endpoint still held the request
  EXPECT_TRUE(api.TokensSeen("/pets/7").empty());
}

// Every call asked a refusing endpoint again; now the calls during a short
// pause, which grows with each failure, fail at once without asking. The
// refusal, echoing the Authorization field it was sent, shows it masked.
TEST(OAuthE2E, FailedTokenRequestsPauseAndTheirEchoedCredentialsAreMasked) {
  TokenEndpoint tokens;
  tokens.secret = "the-right-one";
  tokens.echo_authorization = true;
  Api api(tokens.url());
  auto p = Start(Env(api, {}));
  ASSERT_TRUE(p);
  auto call = [&, id = 0]() mutable {
    bool is_error = false;
    std::string text =
        CallTool(*p, ++id, "callOperation", R"({"name":"getPet","arguments":{"id":7}})", &is_error);
    EXPECT_TRUE(is_error);
    return text.substr(0, text.find("\n\n"));
  };
  const std::string refusal = "oauth token: 401 ***";
  std::vector<std::string> results = {call(), call(), call()};
  EXPECT_EQ(results[0], refusal);
  EXPECT_EQ(results[2], refusal + " \xE2\x80\x94 the token endpoint is not asked again for 1 s.");
  EXPECT_EQ(tokens.requests(), 1u);
  // Once the pause is over it is asked again, and the next pause is longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tokens.requests() < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    results.push_back(call());
  }
  results.push_back(call());
  EXPECT_EQ(results.back(),
            refusal + " \xE2\x80\x94 the token endpoint is not asked again for 2 s.");
  const std::string basic = base64::Encode(std::string(kClientId) + ":" + kSecret);
  for (const std::string& text : results) EXPECT_EQ(text.find(basic), std::string::npos) << text;
  ExpectSecretKept(*p, results);
}

TEST(OAuthE2E, WithoutATokenURLTheLogNamesTheSettingForIt) {
  Api api("");  // a clientCredentials flow without its tokenUrl
  auto p = Start(Env(api, {}));
  ASSERT_TRUE(p);
  EXPECT_TRUE(
      p->WaitForStderr(" auth: the description names no OAuth 2.0 client-credentials "
                       "flow; set KORVEL_OAUTH_TOKEN_URL\n"))
      << p->Stderr();
  bool is_error = false;
  std::string text =
      CallTool(*p, 1, "callOperation", R"({"name":"getPet","arguments":{"id":7}})", &is_error);
  EXPECT_TRUE(is_error);
  EXPECT_TRUE(text.starts_with("oauth token: no token URL")) << text;
  ExpectSecretKept(*p, {text});
}

TEST(OAuthE2E, WithAFixedTokenStartUpStops) {
  Api api("http://127.0.0.1:9/token");
  Subprocess::Options opts = Env(api, {{"KORVEL_API_TOKEN", "fixed-token"}});
  opts.unset_env = {"KORVEL_SPEC_URL"};
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(), 1);
  EXPECT_NE(p->Stderr().find(" config: KORVEL_API_TOKEN and KORVEL_OAUTH_CLIENT_ID are both set: "
                             "use one of them\n"),
            std::string::npos)
      << p->Stderr();
  EXPECT_EQ(p->Stderr().find(kSecret), std::string::npos);
}

}  // namespace
}  // namespace korvel::testing
