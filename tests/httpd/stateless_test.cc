// Protocol 2026-07-28 over HTTP: requests without a session, on the same
// /mcp endpoint, each answered on its own with the client's own id, each
// served on a session of its own that nothing else sees, and refused when
// their headers and their _meta disagree.
#include <gtest/gtest.h>

#include <thread>

#include "httpd/http_fixture.h"

namespace korvel::httpd::testing {
namespace {

std::string Stateless(std::string_view id, std::string_view method, std::string_view params = "") {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":")" + std::string(method) +
         R"(","params":{)" + std::string(params) + (params.empty() ? "" : ",") +
         R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})";
}

const httplib::Headers kStatelessHeaders = {{"MCP-Protocol-Version", "2026-07-28"}};

TEST(HttpStatelessTest, RequestsWithoutASessionAreServedByTheStatelessRevision) {
  TestServer server;
  McpHttpClient client(server.port());
  auto discover = client.Post(Stateless("\"d\"", "server/discover"), kStatelessHeaders);
  ASSERT_TRUE(discover);
  EXPECT_EQ(discover->status, 200);
  EXPECT_FALSE(discover->has_header("Mcp-Session-Id"));
  EXPECT_TRUE(discover->body.starts_with(R"({"jsonrpc":"2.0","id":"d","result":{)"))
      << discover->body;
  EXPECT_NE(discover->body.find(R"("supportedVersions":["2026-07-28")"), std::string::npos);

  auto list = client.Post(Stateless("7", "tools/list"), kStatelessHeaders);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->body.starts_with(R"({"jsonrpc":"2.0","id":7,"result":{"tools":[)"));
  EXPECT_EQ(list->body.find("loadToolset"), std::string::npos);
  EXPECT_NE(list->body.find(R"("ttlMs":10000,"cacheScope":"public")"), std::string::npos);

  auto mismatched =
      client.Post(Stateless("8", "tools/list"),
                  {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tools/call"}});
  ASSERT_TRUE(mismatched);
  EXPECT_EQ(mismatched->status, 400);
}

// Clients without a session never get each other's answers, even when they
// use the same ids.
TEST(HttpStatelessTest, TheSameIdFromManyClientsStaysApart) {
  TestServer server;
  constexpr int kClients = 8;
  std::vector<std::string> bodies(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      McpHttpClient client(server.port());
      auto res = client.Post(Stateless("1", "tools/call",
                                       R"("name":"describeOperation","arguments":{"name":"op)" +
                                           std::to_string(i) + R"("})"),
                             kStatelessHeaders);
      if (res) bodies[i] = res->body;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_TRUE(bodies[i].starts_with(R"({"jsonrpc":"2.0","id":1,"result":)")) << bodies[i];
    EXPECT_NE(bodies[i].find("op" + std::to_string(i)), std::string::npos) << bodies[i];
  }
}

// The tools a stateless request sees, by name.
std::string ListedNames(McpHttpClient& client) {
  auto list = client.Post(Stateless("\"l\"", "tools/list"), kStatelessHeaders);
  if (!list) return "no answer";
  std::string names;
  const boost::json::value answer = boost::json::parse(list->body);
  for (const auto& tool : answer.at("result").at("tools").as_array()) {
    names += std::string(tool.at("name").as_string()) + " ";
  }
  return names;
}

std::string Call(std::string_view id, std::string_view tool, std::string_view args) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"method":"tools/call","params":{"name":")" + std::string(tool) + R"(","arguments":)" +
         std::string(args) + "}}";
}

// A request whose header names 2026-07-28 without the _meta that revision's
// requests carry, or whose header and _meta disagree, is refused: never
// served as another revision, so a loadToolset sent that way loads nothing
// for anyone, whether it comes before or after other clients' requests.
TEST(HttpStatelessTest, AHeaderWithoutItsMetaIsRefusedAndChangesNothing) {
  TestServer server;
  McpHttpClient client(server.port());
  const std::string meta_tools = "callOperation describeOperation searchOperations ";
  EXPECT_EQ(ListedNames(client), meta_tools);
  struct Case {
    const char* name;
    std::string body;
    httplib::Headers headers;
    std::string message;
  } cases[] = {
      {"2026-07-28 header, no _meta", Call("5", "loadToolset", R"({"operations":["getPet"]})"),
       kStatelessHeaders,
       "Header mismatch: MCP-Protocol-Version header value '2026-07-28' has no match in the "
       "body: params._meta names no io.modelcontextprotocol/protocolVersion"},
      {"2025-06-18 header, 2026-07-28 _meta",
       Stateless("5", "tools/call", R"("name":"callOperation","arguments":{"name":"listPets"})"),
       {{"MCP-Protocol-Version", "2025-06-18"}},
       "Header mismatch: MCP-Protocol-Version header value '2025-06-18' does not match body "
       "value '2026-07-28'"},
  };
  for (const Case& c : cases) {
    auto res = client.Post(c.body, c.headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 400) << c.name;
    EXPECT_EQ(res->body,
              R"({"jsonrpc":"2.0","id":5,"error":{"code":-32020,"message":")" + c.message + "\"}}")
        << c.name;
  }
  EXPECT_EQ(ListedNames(client), meta_tools);
  EXPECT_TRUE(server.upstream().requests().empty());

  // A session of 2025-06-18 loads for itself alone.
  McpHttpClient session(server.port());
  ASSERT_FALSE(session.Initialize().empty());
  auto loaded = session.Post(Call("6", "loadToolset", R"({"operations":["getPet"]})"));
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded->body.find("Loaded 1 operation(s)"), std::string::npos) << loaded->body;
  EXPECT_EQ(ListedNames(client), meta_tools);
}

// The help a failed call carries grows with one caller's repeated failures,
// never with another's: each request without a session starts afresh.
TEST(HttpStatelessTest, FailureHelpIsNotSharedBetweenCallers) {
  TestServer server;
  McpHttpClient client(server.port());
  std::string first;
  for (int i = 0; i < 3; ++i) {
    auto res = client.Post(
        Stateless("1", "tools/call", R"("name":"callOperation","arguments":{"name":"getPet"})"),
        kStatelessHeaders);
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find(R"("isError":true)"), std::string::npos) << res->body;
    if (i == 0) first = res->body;
    EXPECT_EQ(res->body, first) << i;
  }
}

}  // namespace
}  // namespace korvel::httpd::testing
