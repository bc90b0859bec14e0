// korvel-mcp --http serving a team, each agent with its own credential: the
// field KORVEL_HTTP_FORWARD_HEADERS names goes with that agent's calls under
// the upstream name, for that call only; an agent without it uses the
// configured token. Forwarded values never reach another origin, a log line
// or a result.
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

constexpr char kTeamToken[] = "team-0a7c";
constexpr char kAlice[] = "alice-91f2";
constexpr char kBob[] = "bob-27e4";

// One MCP session over HTTP, sending `forwarded` (when not empty) as
// X-Upstream-Token with every POST.
class HttpSession {
 public:
  HttpSession(int port, std::string forwarded)
      : client_("127.0.0.1", port), forwarded_(std::move(forwarded)) {
    auto res = Post(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    if (res && res->has_header("Mcp-Session-Id")) id_ = res->get_header_value("Mcp-Session-Id");
  }
  // Another caller of the session `of` (a gateway that serves several
  // users over one session), forwarding its own value.
  HttpSession(int port, std::string forwarded, const HttpSession& of)
      : client_("127.0.0.1", port), forwarded_(std::move(forwarded)), id_(of.id_) {}
  bool ok() const { return !id_.empty(); }
  const std::string& id() const { return id_; }

  // The text of a callOperation's result; "(no answer)" when there is none.
  std::string Call(int id, const std::string& name) {
    auto res =
        Post(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
             R"(,"method":"tools/call","params":{"name":"callOperation","arguments":{"name":")" +
             name + R"("}}})");
    if (!res || res->status != 200) return "(no answer)";
    auto m = json::Parse(res->body);
    if (!m) return "(no answer)";
    return std::string(m->at("result").at("content").at(0).at("text").as_string());
  }

 private:
  httplib::Result Post(const std::string& body) {
    httplib::Headers headers = {{"Accept", "application/json, text/event-stream"},
                                {"MCP-Protocol-Version", "2025-06-18"}};
    if (!id_.empty()) headers.emplace("Mcp-Session-Id", id_);
    if (!forwarded_.empty()) headers.emplace("X-Upstream-Token", forwarded_);
    return client_.Post("/mcp", headers, body, "application/json");
  }

  httplib::Client client_;
  std::string forwarded_;
  std::string id_;
};

// korvel-mcp --http over api with the team token configured and
// X-Upstream-Token forwarded as Authorization; port is where it listens.
auto ServeForwarding(const FakeUpstream& api, uint16_t& port) {
  Subprocess::Options opts;
  opts.unset_env = {"KORVEL_SPEC_URL", "KORVEL_HTTP_TOKEN", "KORVEL_API_HEADERS"};
  opts.env = {{"KORVEL_API_URL", api.url()},
              {"KORVEL_API_TOKEN", kTeamToken},
              {"KORVEL_HTTP_FORWARD_HEADERS", "X-Upstream-Token: Authorization\n"}};
  return StartServingHttp(KORVEL_MCP_BINARY, opts, port);
}

TEST(ForwardedE2E, EachSessionsCallsCarryItsOwnToken) {
  FakeUpstream api, other;
  other.AllowUnexpected(true);
  api.SetDocument(R"({"openapi":"3.0.0","paths":{
    "/whoami":{"get":{"operationId":"whoami"}},
    "/away":{"get":{"operationId":"away"}}}})");
  // Echoes the token it got.
  api.Handle("GET", "/whoami", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(R"({"as":")" + req.get_header_value("Authorization").substr(7) + R"("})",
                    "application/json");
  });
  api.Handle("GET", "/away", [&other](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", other.url() + "/landing");
  });
  uint16_t port = 0;
  auto p = ServeForwarding(api, port);
  ASSERT_TRUE(p);
  HttpSession alice(port, std::string("Bearer ") + kAlice),
      bob(port, std::string("Bearer ") + kBob), team(port, "");
  ASSERT_TRUE(alice.ok() && bob.ok() && team.ok()) << p->Stderr();

  // Interleaved from three threads: every answer names its own session's token.
  constexpr int kRounds = 15;
  std::vector<std::string> results[3];
  HttpSession* sessions[3] = {&alice, &bob, &team};
  {
    std::vector<std::jthread> threads;
    for (int s = 0; s < 3; ++s) {
      threads.emplace_back([&, s] {
        for (int i = 0; i < kRounds; ++i) results[s].push_back(sessions[s]->Call(i + 1, "whoami"));
      });
    }
  }
  const char* expected[3] = {kAlice, kBob, kTeamToken};
  for (int s = 0; s < 3; ++s) {
    for (const std::string& text : results[s]) {
      EXPECT_EQ(text, std::string("{\n  \"as\": \"") + expected[s] + "\"\n}");
    }
  }
  EXPECT_EQ(api.requests().size(), 3u * kRounds + 1);  // and the description

  // A redirect to another origin carries no forwarded value.
  results[0].push_back(alice.Call(100, "away"));
  const auto landed = other.requests();
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(landed[0].headers.count("Authorization"), 0u);

  p->Signal(SIGTERM);
  p->Wait();
  for (const char* secret : {kAlice, kBob, kTeamToken}) {
    EXPECT_EQ(p->Stderr().find(secret), std::string::npos) << p->Stderr();
  }
  for (const std::string& text : results[0]) EXPECT_EQ(text.find(kBob), std::string::npos);

  // The record of calls tells the three sessions apart by tags, never by
  // their ids (each a bearer capability).
  std::set<std::string> tags;
  const std::string line = "call whoami GET /whoami: 200 OK in ";
  const std::string stderr_text = p->Stderr();
  for (size_t at = stderr_text.find(line); at != std::string::npos;
       at = stderr_text.find(line, at + 1)) {
    const size_t end = stderr_text.find('\n', at);
    const std::string one = stderr_text.substr(at, end - at);
    const size_t tag = one.find(", for session ");
    ASSERT_NE(tag, std::string::npos) << one;
    tags.insert(one.substr(tag + 14));
  }
  EXPECT_EQ(tags.size(), 3u) << stderr_text;
  for (const HttpSession* s : sessions) {
    EXPECT_EQ(stderr_text.find(s->id()), std::string::npos) << stderr_text;
  }
}

// Two callers of one session whose requests are in flight at once under the
// same JSON-RPC id, each forwarding its own token: each gets the answer to
// its own request, whichever the API answers first.
TEST(ForwardedE2E, TwoRequestsWithOneIdInOneSessionEachGetTheirOwnAnswer) {
  for (bool later_first : {true, false}) {
    FakeUpstream api;
    api.SetDocument(R"({"openapi":"3.0.0","paths":{"/whoami":{"get":{"operationId":"whoami"}}}})");
    // Holds each request until both have come, then answers them in the
    // order asked for, each with the token it got.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> arrived;
    size_t answered = 0;
    api.Handle("GET", "/whoami", [&](const httplib::Request& req, httplib::Response& res) {
      const std::string token = req.get_header_value("Authorization").substr(7);
      std::unique_lock lock(mu);
      arrived.push_back(token);
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] {
        if (arrived.size() < 2) return false;
        const std::string& next = arrived[later_first ? 1 - answered : answered];
        return next == token;
      });
      ++answered;
      cv.notify_all();
      res.set_content(R"({"as":")" + token + R"("})", "application/json");
    });
    uint16_t port = 0;
    auto p = ServeForwarding(api, port);
    ASSERT_TRUE(p);
    HttpSession alice(port, std::string("Bearer ") + kAlice);
    ASSERT_TRUE(alice.ok()) << p->Stderr();
    HttpSession bob(port, std::string("Bearer ") + kBob, alice);
    std::string alice_got, bob_got;
    {
      std::jthread a([&] { alice_got = alice.Call(7, "whoami"); });
      {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !arrived.empty(); }));
      }
      std::jthread b([&] { bob_got = bob.Call(7, "whoami"); });
    }
    EXPECT_EQ(alice_got, std::string("{\n  \"as\": \"") + kAlice + "\"\n}") << later_first;
    EXPECT_EQ(bob_got, std::string("{\n  \"as\": \"") + kBob + "\"\n}") << later_first;
  }
}

TEST(ForwardedE2E, TheEndpointsOwnAuthorizationCannotBeForwarded) {
  Subprocess::Options opts;
  opts.args = {"--http", "127.0.0.1:0"};
  opts.env = {{"KORVEL_API_URL", kClosedURL},
              {"KORVEL_HTTP_TOKEN", "endpoint-3c9d"},
              {"KORVEL_HTTP_FORWARD_HEADERS", "authorization: Authorization"}};
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(), 1);
  EXPECT_NE(p->Stderr().find(" config: KORVEL_HTTP_FORWARD_HEADERS cannot forward Authorization: "
                             "with KORVEL_HTTP_TOKEN set it carries the token for korvel-mcp "
                             "itself\n"),
            std::string::npos)
      << p->Stderr();
  EXPECT_EQ(p->Stderr().find("endpoint-3c9d"), std::string::npos);
}

}  // namespace
}  // namespace korvel::testing
