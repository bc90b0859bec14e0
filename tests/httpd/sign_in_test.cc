// Sign-in over HTTP: the settings that turn it on, the protected resource
// metadata, and how requests with no token, a refused token, too few
// scopes or a token in the query are answered.
#include "httpd/sign_in.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "httpd/http_fixture.h"
#include "httpd/options.h"
#include "httpd/session_id.h"
#include "test_util/log_capture.h"
#include "util/text.h"

namespace korvel::httpd::testing {
namespace {

// Accepts "good-<subject>[:scope,scope]" tokens; "bad" ones are refused.
class FakeVerifier : public TokenVerifier {
 public:
  // Tokens are judged only by their text. Anything not starting "good-" is refused with a fixed
  // reason. Otherwise the subject is the text before the first colon, and the scopes are the
  // comma-separated items after it. For example, "good-bob:mcp:connect,mcp:write" gives subject
  // "bob" with scopes mcp:connect and mcp:write.
  std::expected<Identity, TokenRefusal> Verify(std::string_view token) override {
    if (!token.starts_with("good-")) {
      return std::unexpected(TokenRefusal{.reason = "the signature does not match"});
    }
    // Five is the length of "good-", so what remains is "<subject>[:scopes]".
    token.remove_prefix(5);
    Identity id;
    // With no colon, substr(0, npos) keeps the whole rest as the subject: "good-x" gives subject
    // "x" and no scopes.
    id.subject = std::string(token.substr(0, token.find(':')));
    if (size_t colon = token.find(':'); colon != std::string_view::npos) {
      // Only the first colon splits subject from scopes, so colons inside scope names survive.
      // "good-ann:mcp:read" yields the single scope "mcp:read", not "read".
      for (std::string_view s : text::Split(token.substr(colon + 1), ","))
        id.scopes.emplace_back(s);
    }
    return id;
  }
};

// The metadata test expects scopes_supported to be these scopes followed by the write scope. The
// resource path "/team/mcp" here is what kMetadataUrl is built from.
HttpOptions SignedOptions() {
  HttpOptions o;
  o.sign_in = SignInOptions{.issuer = "https://login.example.com",
                            .resource = "https://mcp.example.com/team/mcp",
                            .scopes = {"mcp:connect"},
                            .write_scope = "mcp:write"};
  // Each call makes a new verifier. The slow-verifier test replaces it after calling this.
  o.token_verifier = std::make_shared<FakeVerifier>();
  return o;
}

// This is the resource URL from SignedOptions with the well-known prefix put between its origin
// and its path "/team/mcp". It must change whenever that resource changes.
constexpr char kMetadataUrl[] =
    "https://mcp.example.com/.well-known/oauth-protected-resource/team/mcp";

TEST(SignInSettingsTest, ReadsAndRefuses) {
  // Every case unsets all of these first, so a variable set by an earlier case, or by the
  // environment the tests run in, cannot change the outcome of a later one.
  const char* names[] = {"KORVEL_HTTP_TOKEN",
                         "KORVEL_HTTP_ISSUER",
                         "KORVEL_HTTP_RESOURCE",
                         "KORVEL_HTTP_SCOPES",
                         "KORVEL_HTTP_WRITE_SCOPE",
                         "KORVEL_HTTP_INTROSPECTION_CLIENT_ID",
                         "KORVEL_HTTP_INTROSPECTION_CLIENT_SECRET"};
  // One environment to load, with the exact message LoadHttpSettings must fail with. The cases
  // include loopback http URLs being accepted, a token and an issuer being exclusive, an issuer
  // needing a resource, and client id and secret needing each other.
  struct Case {
    std::map<std::string, std::string> env;
    std::string error;  // empty: loads
  } cases[] = {
      {{{"KORVEL_HTTP_ISSUER", "https://login.example.com"},
        {"KORVEL_HTTP_RESOURCE", "https://mcp.example.com/mcp"}},
       ""},
      {{{"KORVEL_HTTP_ISSUER", "http://127.0.0.1:9000"},
        {"KORVEL_HTTP_RESOURCE", "http://localhost:8080/mcp"}},
       ""},
      {{{"KORVEL_HTTP_ISSUER", "https://login.example.com"}, {"KORVEL_HTTP_TOKEN", "t"}},
       "KORVEL_HTTP_TOKEN and KORVEL_HTTP_ISSUER cannot be set together"},
      {{{"KORVEL_HTTP_ISSUER", "https://login.example.com"}},
       "KORVEL_HTTP_ISSUER needs KORVEL_HTTP_RESOURCE (the MCP endpoint's public URL)"},
      {{{"KORVEL_HTTP_SCOPES", "mcp"}}, "KORVEL_HTTP_SCOPES needs KORVEL_HTTP_ISSUER"},
      {{{"KORVEL_HTTP_ISSUER", "https://login.example.com"},
        {"KORVEL_HTTP_RESOURCE", "https://mcp.example.com/mcp"},
        {"KORVEL_HTTP_INTROSPECTION_CLIENT_ID", "korvel"}},
       "KORVEL_HTTP_INTROSPECTION_CLIENT_ID and KORVEL_HTTP_INTROSPECTION_CLIENT_SECRET must be "
       "set "
       "together"},
      {{{"KORVEL_HTTP_ISSUER", "http://login.example.com"},
        {"KORVEL_HTTP_RESOURCE", "https://mcp.example.com/mcp"}},
       "KORVEL_HTTP_ISSUER must be an https URL (http only for a loopback host) without user, "
       "query or fragment, got \"http://login.example.com\""},
      {{{"KORVEL_HTTP_ISSUER", "https://login.example.com"},
        {"KORVEL_HTTP_RESOURCE", "https://mcp.example.com/mcp#x"}},
       "KORVEL_HTTP_RESOURCE must be an https URL (http only for a loopback host) without user, "
       "query or fragment, got \"https://mcp.example.com/mcp#x\""},
  };
  for (const Case& c : cases) {
    for (const char* name : names) unsetenv(name);
    for (const auto& [name, value] : c.env) setenv(name.c_str(), value.c_str(), 1);
    HttpOptions options;
    auto loaded = LoadHttpSettings(options);
    // A successful load compares as the empty string, so a case with no expected error demands
    // success and a failing one demands that exact message.
    EXPECT_EQ(loaded ? "" : loaded.error().message(), c.error);
    // sign_in is set only when the issuer is given and loading succeeded. For the scopes-only
    // case, loading fails, so both sides are false.
    EXPECT_EQ(loaded && options.sign_in, c.env.contains("KORVEL_HTTP_ISSUER") && c.error.empty());
  }
  setenv("KORVEL_HTTP_ISSUER", "https://login.example.com", 1);
  setenv("KORVEL_HTTP_RESOURCE", "https://mcp.example.com/mcp", 1);
  setenv("KORVEL_HTTP_SCOPES", " mcp:read  mcp:connect mcp:read ", 1);
  setenv("KORVEL_HTTP_WRITE_SCOPE", "mcp:write", 1);
  HttpOptions options;
  // A wildcard host is beyond loopback, so the final CheckExposure shows that sign-in alone counts
  // as protection.
  options.host = "0.0.0.0";
  ASSERT_TRUE(LoadHttpSettings(options));
  // The variables are cleared before the checks below, so this test's settings do not reach later
  // tests.
  for (const char* name : names) unsetenv(name);
  ASSERT_TRUE(options.sign_in);
  EXPECT_EQ(options.sign_in->scopes, (std::vector<std::string>{"mcp:read", "mcp:connect"}));
  EXPECT_EQ(options.sign_in->write_scope, "mcp:write");
  // Sign-in protects an endpoint beyond loopback as the token does.
  EXPECT_TRUE(CheckExposure(options));
}

TEST(SignInTest, PublishesMetadataAtEachWellKnownPath) {
  TestServer server(SignedOptions());
  httplib::Client http("127.0.0.1", server.port());
  // The bare path, the path with the resource's own path, and "/mcp" all serve the same document.
  // Any other suffix is 404, as checked after the loop.
  for (const char* path :
       {"/.well-known/oauth-protected-resource", "/.well-known/oauth-protected-resource/team/mcp",
        "/.well-known/oauth-protected-resource/mcp"}) {
    auto res = http.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    // The bodies are compared as parsed JSON, so key order and spacing do not matter. The header
    // is the only bearer method advertised.
    EXPECT_EQ(boost::json::parse(res->body),
              boost::json::parse(R"({"resource":"https://mcp.example.com/team/mcp",)"
                                 R"("authorization_servers":["https://login.example.com"],)"
                                 R"("scopes_supported":["mcp:connect","mcp:write"],)"
                                 R"("bearer_methods_supported":["header"]})"))
        << path;
  }
  EXPECT_EQ(http.Get("/.well-known/oauth-protected-resource/other")->status, 404);
  // A Host other than the server's own is refused with 403 rather than given metadata.
  EXPECT_EQ(http.Get("/.well-known/oauth-protected-resource", {{"Host", "evil.example"}})->status,
            403);
  // Without sign-in there is no metadata.
  TestServer plain;
  EXPECT_EQ(httplib::Client("127.0.0.1", plain.port())
                .Get("/.well-known/oauth-protected-resource")
                ->status,
            404);
}

TEST(SignInTest, AnswersEachKindOfRequest) {
  TestServer server(SignedOptions());
  // Every refusal's challenge starts with this metadata pointer, followed by the required scope.
  const std::string meta = std::string("Bearer resource_metadata=\"") + kMetadataUrl + "\"";
  // In these cases, "too large" sends a token FakeVerifier would accept, so its refusal must come
  // from the size limit before verification. "missing scope" carries only mcp:read and gets 403.
  // The query case is 400 even with a valid header token. Lowercase "bearer" is accepted.
  struct Case {
    const char* name;
    httplib::Headers headers;
    std::string query;
    int status;
    // An empty challenge means the WWW-Authenticate header must be absent. httplib returns an
    // empty string for a missing header.
    std::string challenge;  // empty: none
  } cases[] = {
      {"no token", {}, "", 401, meta + ", scope=\"mcp:connect\""},
      {"basic credentials",
       {{"Authorization", "Basic dXNlcjpwdw=="}},
       "",
       401,
       meta + ", scope=\"mcp:connect\", error=\"invalid_request\", "
              "error_description=\"the Authorization field is not a bearer token\""},
      {"refused token",
       {{"Authorization", "Bearer bad-token"}},
       "",
       401,
       meta + ", scope=\"mcp:connect\", error=\"invalid_token\", "
              "error_description=\"the signature does not match\""},
      {"too large a token",
       {{"Authorization", "Bearer good-" + std::string(kMaxTokenBytes, 'a')}},
       "",
       401,
       meta + ", scope=\"mcp:connect\", error=\"invalid_token\", "
              "error_description=\"the token is too large\""},
      {"missing scope",
       {{"Authorization", "Bearer good-ann:mcp:read"}},
       "",
       403,
       meta + ", scope=\"mcp:connect\", error=\"insufficient_scope\", "
              "error_description=\"the token lacks the scope mcp:connect\""},
      {"token in the query",
       {{"Authorization", "Bearer good-ann:mcp:connect"}},
       "?access_token=good-ann:mcp:connect",
       400,
       meta + ", scope=\"mcp:connect\", error=\"invalid_request\", "
              "error_description=\"an access token is accepted only in the Authorization "
              "field\""},
      {"valid token", {{"Authorization", "bearer good-ann:mcp:connect"}}, "", 200, ""},
  };
  for (const Case& c : cases) {
    httplib::Client http("127.0.0.1", server.port());
    httplib::Headers headers = c.headers;
    // Each request is the initialize call with the Accept value the endpoint needs. Only the
    // authorization and query vary.
    headers.emplace("Accept", kBothTypes);
    // The query, when any, is appended straight to the path.
    auto res = http.Post("/mcp" + c.query, headers, kInitialize, "application/json");
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->get_header_value("WWW-Authenticate"), c.challenge) << c.name;
    // No refusal repeats the token.
    EXPECT_EQ(res->body.find("good-ann"), std::string::npos) << c.name;
  }
}

// Holds tokens beginning "slow" until released, as an issuer that is slow
// to answer would; judges the others as FakeVerifier does.
class SlowVerifier : public FakeVerifier {
 public:
  // A token starting "slow" blocks here until Release. It is then judged as FakeVerifier would,
  // and since "slow-token" lacks the "good-" prefix, it is refused (the 401 checked at the end).
  std::expected<Identity, TokenRefusal> Verify(std::string_view token) override {
    if (token.starts_with("slow")) {
      std::unique_lock lock(mu_);
      entered_ = true;
      // This wakes WaitEntered, which waits on the same condition variable.
      cv_.notify_all();
      // The predicated wait releases mu_ while blocked, so WaitEntered and Release can still take
      // it.
      cv_.wait(lock, [&] { return released_; });
    }
    return FakeVerifier::Verify(token);
  }
  // Returns once some slow token is inside Verify, so the test knows the server is in the middle
  // of judging it.
  void WaitEntered() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return entered_; });
  }
  // released_ is never reset, so every blocked slow call is woken, and any later slow token passes
  // straight through.
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(SignInTest, ATokenSlowToJudgeHoldsUpNoOtherRequest) {
  auto slow = std::make_shared<SlowVerifier>();
  HttpOptions options = SignedOptions();
  options.token_verifier = slow;
  TestServer server(std::move(options));
  // Carries the held request's status back from the thread, or -1 if no response arrived.
  std::promise<int> held;
  std::thread waiting([&] {
    McpHttpClient client(server.port());
    auto res = client.Post(kInitialize, {{"Authorization", "Bearer slow-token"}});
    held.set_value(res ? res->status : -1);
  });
  // While that token is being judged, others are served.
  slow->WaitEntered();
  // A separate client on its own connection. If the server waited for the slow verification, this
  // Post could not be answered before Release, which comes only after it.
  McpHttpClient other(server.port());
  auto res = other.Post(kInitialize, {{"Authorization", "Bearer good-ann:mcp:connect"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Release must come before join, or the thread would wait forever inside Verify.
  slow->Release();
  waiting.join();
  EXPECT_EQ(held.get_future().get(), 401);
}

TEST(SignInTest, ASessionServesOnlyTheSubjectWhoOpenedIt) {
  korvel::testing::LogCapture log;
  // Logging calls puts each upstream call into the captured log, which is checked for the subject
  // below.
  TestServer server(SignedOptions(), {}, {}, {.log = dispatcher::CallLog::kCalls});
  // The fake upstream answers every request, so a call that gets through is counted rather than
  // failing.
  server.upstream().AllowAll();
  const httplib::Headers ann = {{"Authorization", "Bearer good-ann:mcp:connect"}};
  const httplib::Headers bob = {{"Authorization", "Bearer good-bob:mcp:connect"}};
  McpHttpClient client(server.port());
  auto opened = client.Post(kInitialize, ann);
  ASSERT_TRUE(opened && opened->status == 200);
  // Later Posts from this client carry Ann's session id.
  client.set_session_id(opened->get_header_value("Mcp-Session-Id"));
  const std::string call = R"({"jsonrpc":"2.0","id":2,"method":"tools/call",)"
                           R"("params":{"name":"callOperation","arguments":{"name":"listPets"}}})";
  // Bob, signed in, holding Ann's session id: as if there were no session.
  auto as_bob = client.Post(call, bob);
  ASSERT_TRUE(as_bob);
  EXPECT_EQ(as_bob->status, 404);
  // No upstream request proves Bob's call was not forwarded under Ann's session.
  EXPECT_EQ(server.upstream().requests().size(), 0u);
  httplib::Headers get = bob;
  get.emplace("Accept", "text/event-stream");
  get.emplace("Mcp-Session-Id", client.session_id());
  EXPECT_EQ(client.http().Get("/mcp", get)->status, 404);
  httplib::Headers del = bob;
  del.emplace("Mcp-Session-Id", client.session_id());
  EXPECT_EQ(client.http().Delete("/mcp", del)->status, 404);
  // Ann's own calls go on, and the record of calls names her, never her token.
  auto as_ann = client.Post(call, ann);
  ASSERT_TRUE(as_ann);
  EXPECT_EQ(as_ann->status, 200);
  // Waits for the call's log line to appear before reading the log text.
  ASSERT_TRUE(log.WaitFor("call listPets GET /pets: 200 OK in "));
  const std::string text = log.Text();
  // The line names the session by SessionTag of its id, and the subject taken from the token.
  EXPECT_NE(
      text.find(" ms, for session " + SessionTag(client.session_id()) + ", subject \"ann\"\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("good-ann"), std::string::npos) << text;
}

TEST(SignInTest, CallsThatChangeThingsNeedTheWriteScope) {
  TestServer server(SignedOptions());
  server.upstream().AllowAll();
  // A POST operation joins the PetShop specs. The write-scope rule should fall on it and not on
  // the GET listPets.
  specloader::ToolSpec create = Spec("createPet", "/pets", {"pets"});
  create.method = "POST";
  std::vector<specloader::ToolSpec> specs = PetShop();
  specs.push_back(create);
  server.backend().Update(specs);
  // Each case opens its own session with the given token. sent tells whether the operation may
  // reach the upstream.
  struct Case {
    const char* token;
    const char* operation;
    bool sent;
  } cases[] = {
      {"good-ann:mcp:connect", "listPets", true},
      {"good-ann:mcp:connect", "createPet", false},
      {"good-bob:mcp:connect,mcp:write", "createPet", true},
  };
  for (const Case& c : cases) {
    McpHttpClient client(server.port());
    const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + c.token}};
    auto opened = client.Post(kInitialize, auth);
    ASSERT_TRUE(opened && opened->status == 200) << c.token;
    client.set_session_id(opened->get_header_value("Mcp-Session-Id"));
    // The upstream's request list grows across cases on this one server, so each case counts only
    // its own additions.
    const size_t before = server.upstream().requests().size();
    auto res = client.Post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":)"
                           R"({"name":"callOperation","arguments":{"name":")" +
                               std::string(c.operation) + R"("}}})",
                           auth);
    // A call refused for lacking mcp:write still answers 200. The refusal is in the tool result
    // text checked below.
    ASSERT_TRUE(res && res->status == 200) << c.operation;
    EXPECT_EQ(server.upstream().requests().size(), before + (c.sent ? 1 : 0)) << c.token;
    const bool refused = res->body.find(
                             "needs the scope mcp:write, which the signed-in token does not grant; "
                             "nothing was sent") != std::string::npos;
    EXPECT_EQ(refused, !c.sent) << res->body;
  }
}

}  // namespace
}  // namespace korvel::httpd::testing
