// Protocol 2026-07-28 over HTTP: requests without a session, on the same
// /mcp endpoint, each answered on its own with the client's own id.
#include <gtest/gtest.h>

#include <thread>

#include "httpd/http_fixture.h"

namespace korvel::httpd::testing {
namespace {

std::string Modern(std::string_view id, std::string_view method, std::string_view params = "") {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":")" + std::string(method) +
         R"(","params":{)" + std::string(params) + (params.empty() ? "" : ",") +
         R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})";
}

const httplib::Headers kModernHeaders = {{"MCP-Protocol-Version", "2026-07-28"}};

TEST(HttpStatelessTest, RequestsWithoutASessionAreServedInTheModernEra) {
  TestServer server;
  McpHttpClient client(server.port());
  auto discover = client.Post(Modern("\"d\"", "server/discover"), kModernHeaders);
  ASSERT_TRUE(discover);
  EXPECT_EQ(discover->status, 200);
  EXPECT_FALSE(discover->has_header("Mcp-Session-Id"));
  EXPECT_TRUE(discover->body.starts_with(R"({"jsonrpc":"2.0","id":"d","result":{)"))
      << discover->body;
  EXPECT_NE(discover->body.find(R"("supportedVersions":["2026-07-28")"), std::string::npos);

  auto list = client.Post(Modern("7", "tools/list"), kModernHeaders);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->body.starts_with(R"({"jsonrpc":"2.0","id":7,"result":{"tools":[)"));
  EXPECT_EQ(list->body.find("loadToolset"), std::string::npos);
  EXPECT_NE(list->body.find(R"("ttlMs":10000,"cacheScope":"public")"), std::string::npos);

  auto mismatched = client.Post(Modern("8", "tools/list"), {{"MCP-Protocol-Version", "2026-07-28"},
                                                            {"Mcp-Method", "tools/call"}});
  ASSERT_TRUE(mismatched);
  EXPECT_EQ(mismatched->status, 400);
}

// Clients that share the stateless session never get each other's answers,
// even when they use the same ids.
TEST(HttpStatelessTest, TheSameIdFromManyClientsStaysApart) {
  TestServer server;
  constexpr int kClients = 8;
  std::vector<std::string> bodies(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      McpHttpClient client(server.port());
      auto res = client.Post(Modern("1", "tools/call",
                                    R"("name":"describeOperation","arguments":{"name":"op)" +
                                        std::to_string(i) + R"("})"),
                             kModernHeaders);
      if (res) bodies[i] = res->body;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_TRUE(bodies[i].starts_with(R"({"jsonrpc":"2.0","id":1,"result":)")) << bodies[i];
    EXPECT_NE(bodies[i].find("op" + std::to_string(i)), std::string::npos) << bodies[i];
  }
}

}  // namespace
}  // namespace korvel::httpd::testing
