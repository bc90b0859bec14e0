// The binary against a token- and key-protected API whose description lives
// elsewhere (another local origin, or a file): the description comes from
// there and names the API's address, calls carry the credentials, the
// description fetch gets only its own header fields, a redirect to another
// origin carries none, and no secret reaches the log or a tool result.
#include <unistd.h>

#include <fstream>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"
#include "version.h"

namespace korvel::testing {
namespace {

// The fake API checks these two credentials on getPet, and the stderr checks search the logs for
// them; neither may appear in any log line.
constexpr char kToken[] = "tok-3f9a1c";
constexpr char kKey[] = "key-77d2e0";

// Builds an OpenAPI 3 description whose only server is server_url. It has two GET operations
// tagged pets: getPet, which takes a required integer path id, and moved.
std::string Document(const std::string& server_url) {
  return R"({"openapi":"3.0.0","servers":[{"url":")" + server_url + R"("}],"paths":{
    "/pets/{id}":{"get":{"operationId":"getPet","summary":"Get a pet","tags":["pets"],
      "parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"integer"}}]}},
    "/moved":{"get":{"operationId":"moved","summary":"Moved elsewhere","tags":["pets"]}}}})";
}

// KORVEL_API_URL is removed from the inherited environment, so the API address has to come from
// the description's servers. API header lines are newline-separated "Name: value" pairs; the comma
// in "2, beta" must stay inside one value. KORVEL_SPEC_HEADERS is meant only for the description
// fetch.
Subprocess::Options Env(const std::string& description_url) {
  Subprocess::Options opts;
  opts.unset_env = {"KORVEL_API_URL"};
  opts.env["KORVEL_SPEC_URL"] = description_url;
  opts.env["KORVEL_API_TOKEN"] = kToken;
  opts.env["KORVEL_API_HEADERS"] = std::string("X-API-Key: ") + kKey + "\nX-Version: 2, beta";
  opts.env["KORVEL_SPEC_HEADERS"] = "X-Docs-Key: docs";
  return opts;
}

// An absent header becomes the string "(none)", so "was not sent" can be checked with a plain
// EXPECT_EQ.
std::string Header(const FakeUpstream::Recorded& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? "(none)" : it->second;
}

// The protected API: getPet answers only with both credentials; /moved
// redirects to `elsewhere`.
void ServeApi(FakeUpstream& api, const std::string& elsewhere) {
  // Both the bearer token and the key are required; missing either gives 401. A 200 therefore
  // proves that the call carried both.
  api.Handle("GET", "/v1/pets/7", [](const httplib::Request& req, httplib::Response& res) {
    bool ok = req.get_header_value("Authorization") == std::string("Bearer ") + kToken &&
              req.get_header_value("X-API-Key") == kKey;
    res.status = ok ? 200 : 401;
    res.set_content(ok ? R"({"id":7})" : "no", "application/json");
  });
  // The 302 points at another FakeUpstream, which has its own port and so is another origin.
  api.Handle("GET", "/v1/moved", [elsewhere](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", elsewhere + "/landing");
  });
}

// Shared tail of every test. p must already be connected; this function initializes the session
// itself. It closes stdin, so it must be the last use of p.
void ExpectCallsCarryCredentials(Subprocess& p, FakeUpstream& api, FakeUpstream& other) {
  Initialize(p);
  bool is_error = true;
  // The upstream body {"id":7} comes back pretty-printed with a two-space indent. is_error starts
  // true, so the check below only passes if CallTool clears it.
  EXPECT_EQ(CallTool(p, 1, "callOperation", R"({"name":"getPet","arguments":{"id":7}})", &is_error),
            "{\n  \"id\": 7\n}");
  EXPECT_FALSE(is_error);
  const auto calls = api.requests();
  ASSERT_FALSE(calls.empty());
  // calls.back() is the latest request the API recorded, the getPet call. X-Docs-Key must be
  // absent because headers meant for the description never reach API calls.
  EXPECT_EQ(Header(calls.back(), "X-Version"), "2, beta");
  EXPECT_EQ(Header(calls.back(), "User-Agent"), std::string("korvel-mcp/") + kVersion);
  EXPECT_EQ(Header(calls.back(), "X-Docs-Key"), "(none)");

  // A redirect to another origin: the next hop gets no credential at all.
  other.Handle("GET", "/landing", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("landed", "text/plain");
  });
  // The client follows the 302, and the landing page's text becomes the tool result.
  EXPECT_EQ(CallTool(p, 2, "callOperation", R"({"name":"moved"})"), "landed");
  const auto landed = other.requests();
  // Exactly one request reached other: the redirected hop itself.
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(Header(landed[0], "Authorization"), "(none)");
  EXPECT_EQ(Header(landed[0], "X-API-Key"), "(none)");

  // Closing stdin ends the session, and exit status 0 is expected before the whole log is searched
  // for each secret.
  p.CloseStdin();
  EXPECT_EQ(p.Wait(), 0);
  for (const char* secret : {kToken, kKey}) {
    EXPECT_EQ(p.Stderr().find(secret), std::string::npos) << p.Stderr();
  }
}

TEST(CredentialsE2E, DescriptionOnAnotherOriginNamesTheProtectedApi) {
  FakeUpstream docs, api, other;
  other.AllowUnexpected(true);
  // The description names api.url()+"/v1" as its server. getPet with id 7 therefore goes to
  // /v1/pets/7, the path ServeApi answers.
  docs.SetDocument(Document(api.url() + "/v1"));
  ServeApi(api, other.url());
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, Env(docs.url() + "/openapi.json"));
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to " + docs.url() + "/openapi.json; loaded 2 tools\n"))
      << p->Stderr();
  // The description lives elsewhere: it gets its own header, not the API's.
  const auto fetches = docs.requests();
  ASSERT_FALSE(fetches.empty());
  // The description lives on docs, another origin from the API, so its fetch carries the spec
  // header but neither the token nor the key.
  EXPECT_EQ(Header(fetches[0], "X-Docs-Key"), "docs");
  EXPECT_EQ(Header(fetches[0], "Authorization"), "(none)");
  EXPECT_EQ(Header(fetches[0], "X-API-Key"), "(none)");
  ExpectCallsCarryCredentials(*p, api, other);
}

TEST(CredentialsE2E, DescriptionOnTheApisOriginGetsTheApisCredentials) {
  FakeUpstream api, other;
  other.AllowUnexpected(true);
  ServeApi(api, other.url());
  // The description's server uses the reserved .invalid domain. A call sent there would fail, so
  // the passing calls show that KORVEL_API_URL is the address used.
  api.Handle("GET", "/v1/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Document("http://unused.invalid"), "application/json");
  });
  // Unsetting KORVEL_SPEC_URL and erasing it from the map leaves the binary to fetch the
  // description from KORVEL_API_URL alone.
  Subprocess::Options opts = Env("");
  opts.unset_env = {"KORVEL_SPEC_URL"};
  opts.env.erase("KORVEL_SPEC_URL");
  opts.env["KORVEL_API_URL"] = api.url() + "/v1/";
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to " + api.url() + "/v1/; loaded 2 tools\n"))
      << p->Stderr();
  // front() is the first request the API saw, the description fetch, which happens before any
  // call.
  const auto fetch = api.requests().front();
  EXPECT_EQ(fetch.path, "/v1/openapi.json");
  EXPECT_EQ(Header(fetch, "Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(Header(fetch, "X-API-Key"), kKey);
  // On the API's own origin the fetch gets both credentials and the spec header too.
  EXPECT_EQ(Header(fetch, "X-Docs-Key"), "docs");
  // KORVEL_API_URL wins over the description's servers.
  ExpectCallsCarryCredentials(*p, api, other);
}

TEST(CredentialsE2E, DescriptionInAFile) {
  FakeUpstream api, other;
  other.AllowUnexpected(true);
  ServeApi(api, other.url());
  // The pid in the file name keeps concurrent runs from writing the same file.
  std::string path = ::testing::TempDir() + "korvel-api-" + std::to_string(getpid()) + ".json";
  // The temporary ofstream is flushed and closed at the end of this statement, before the binary
  // starts.
  std::ofstream(path) << Document(api.url() + "/v1");
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, Env("file://" + path));
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to file://" + path + "; loaded 2 tools\n"))
      << p->Stderr();
  ExpectCallsCarryCredentials(*p, api, other);
  // This is reached only when every ASSERT above passed.
  std::remove(path.c_str());
}

TEST(CredentialsE2E, StartUpStopsOnBadSettings) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string log;  // the line logged before exit status 1
  } cases[] = {
      {{{"KORVEL_API_HEADERS", std::string("X-API-Key: ") + kKey + "\nbroken " + kKey}},
       "config: KORVEL_API_HEADERS line 2: expected \"Name: value\"\n"},
      {{{"KORVEL_SPEC_URL", "/nonexistent/korvel-api.json"}},
       "korvel-server not reachable at /nonexistent/korvel-api.json (fetch "
       "/nonexistent/korvel-api.json: no such file); will keep retrying every 10s\n"},
  };
  // A description that names no server, with no KORVEL_API_URL: nowhere to send calls.
  std::string path = ::testing::TempDir() + "korvel-noserver-" + std::to_string(getpid()) + ".json";
  std::ofstream(path) << R"({"openapi":"3.0.0","paths":{}})";
  for (const auto& c : cases) {
    Subprocess::Options opts;
    // Clears all three settings from the inherited environment so that only c.env applies.
    opts.unset_env = {"KORVEL_API_URL", "KORVEL_SPEC_URL", "KORVEL_API_HEADERS"};
    opts.env = c.env;
    auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->WaitForStderr(c.log)) << p->Stderr();
    EXPECT_EQ(p->Stderr().find(kKey), std::string::npos) << p->Stderr();
    p->CloseStdin();
    // The exit status is not checked here, because a retrying process only stops when stdin
    // closes.
    p->Wait();
  }
  Subprocess::Options opts;
  opts.unset_env = {"KORVEL_API_URL"};
  opts.env["KORVEL_SPEC_URL"] = path;
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(), 1);
  // The leading space anchors the match after whatever precedes "config:" on the line.
  EXPECT_NE(p->Stderr().find(" config: the description at " + path +
                             " names no server URL (\"servers\"); set KORVEL_API_URL\n"),
            std::string::npos)
      << p->Stderr();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace korvel::testing
