// Per-session state over HTTP: each session has its own loaded toolsets,
// tool list and failure counts, while the operation index is shared; idle
// sessions are ended.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <thread>

#include "httpd/http_fixture.h"
#include "httpd/session_table.h"

namespace korvel::httpd::testing {
namespace {

const std::vector<std::string> kMetaTools = {"callOperation", "describeOperation", "loadToolset",
                                             "searchOperations", "unloadToolset"};

std::vector<std::string> With(std::vector<std::string> names, std::vector<std::string> more) {
  names.insert(names.end(), more.begin(), more.end());
  std::sort(names.begin(), names.end());
  return names;
}

// Session a loads pets and fails getPet twice; session b loads orders and
// fails getPet once. Each sees its own tool list and only its own count.
void RunTwoSessions(McpHttpClient& a, McpHttpClient& b, std::string& a_second_failure,
                    std::string& b_first_failure) {
  a.CallText("loadToolset", R"({"categories":["pets"]})");
  b.CallText("loadToolset", R"({"categories":["orders"]})");
  EXPECT_EQ(a.ToolNames(), With(kMetaTools, {"getPet", "listPets"}));
  EXPECT_EQ(b.ToolNames(), With(kMetaTools, {"listOrders"}));
  a.CallText("callOperation", R"({"name":"getPet","arguments":{}})");
  a_second_failure = a.CallText("callOperation", R"({"name":"getPet","arguments":{}})");
  b_first_failure = b.CallText("callOperation", R"({"name":"getPet","arguments":{}})");
}

TEST(HttpSessionsTest, EachSessionHasItsOwnToolsetsAndFailureCounts) {
  TestServer server;
  McpHttpClient a(server.port()), b(server.port()), fresh(server.port());
  a.Initialize();
  b.Initialize();
  fresh.Initialize();
  std::string a_second, b_first;
  RunTwoSessions(a, b, a_second, b_first);
  // b's first failure reads as a first failure, not as a's third.
  std::string fresh_first = fresh.CallText("callOperation", R"({"name":"getPet","arguments":{}})");
  EXPECT_EQ(b_first, fresh_first);
  EXPECT_NE(a_second, fresh_first);
  EXPECT_EQ(fresh.ToolNames(), kMetaTools);
  // Unloading in one session leaves the other's tools alone.
  a.CallText("unloadToolset", R"({"all":true})");
  EXPECT_EQ(a.ToolNames(), kMetaTools);
  EXPECT_EQ(b.ToolNames(), With(kMetaTools, {"listOrders"}));
}

TEST(HttpSessionsConcurrency, TwoSessionsAtOnceKeepTheirOwnState) {
  TestServer server;
  for (int round = 0; round < 5; ++round) {
    McpHttpClient a(server.port()), b(server.port());
    a.Initialize();
    b.Initialize();
    std::string a_second, b_first, b_second, a_first;
    std::thread one([&] { RunTwoSessions(a, b, a_second, b_first); });
    McpHttpClient c(server.port()), d(server.port());
    c.Initialize();
    d.Initialize();
    std::thread two([&] { RunTwoSessions(c, d, b_second, a_first); });
    one.join();
    two.join();
    EXPECT_EQ(b_first, a_first);
    EXPECT_EQ(a_second, b_second);
    EXPECT_NE(a_second, b_first);
  }
}

// A session table of the given cap and a 60 s idle time, whose sessions run
// on io against a fake upstream.
class SessionTableTest : public ::testing::Test {
 protected:
  SessionTable Table(size_t cap) {
    return SessionTable(cap, std::chrono::seconds(60), [this](std::string id, std::string) {
      return ClientSession::Start(std::move(id), host_, io_.get_executor());
    });
  }

  boost::asio::io_context io_;
  mcp::SessionHost host_{
      .name = "korvel-mcp",
      .version = "0.1.0",
      .tools =
          metatools::SessionsOver(metatools::Backend::New(std::make_shared<dispatcher::Dispatcher>(
              "http://upstream.test", std::make_shared<korvel::testing::FakeHttpClient>()))),
      .options = {}};
};

TEST_F(SessionTableTest, EndsSessionsIdleTooLongAndCapsTheCount) {
  SessionTable table = Table(2);
  auto a = table.Create();
  auto b = table.Create();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(table.Create(), nullptr);
  const std::string a_id = a->id(), b_id = b->id();
  a.reset();
  b.reset();

  const auto t0 = std::chrono::steady_clock::now();
  table.Find(a_id, t0);
  table.Find(b_id, t0 + std::chrono::seconds(50));
  EXPECT_EQ(table.EndIdle(t0 + std::chrono::seconds(59)), 0u);
  EXPECT_EQ(table.EndIdle(t0 + std::chrono::seconds(60)), 1u);
  EXPECT_EQ(table.Find(a_id, t0), nullptr);
  EXPECT_NE(table.Find(b_id, t0 + std::chrono::seconds(60)), nullptr);
  EXPECT_NE(table.Create(), nullptr);
}

TEST_F(SessionTableTest, AFullTableEndsTheIdleSessionsToMakeRoomAndTellsWhenOneWillBe) {
  SessionTable table = Table(1);
  const auto t0 = std::chrono::steady_clock::now();
  auto a = table.Create(t0);
  ASSERT_TRUE(a);
  table.Find(a->id(), t0);
  EXPECT_EQ(table.Create(t0 + std::chrono::seconds(30)), nullptr);
  EXPECT_EQ(table.UntilNextExpiry(t0 + std::chrono::milliseconds(30'500)),
            std::chrono::seconds(30));
  // No sweep needed: the session that has expired makes room at once.
  auto b = table.Create(t0 + std::chrono::seconds(60));
  ASSERT_TRUE(b);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.Find(a->id(), t0), nullptr);
}

}  // namespace
}  // namespace korvel::httpd::testing
