// notifications/tools/list_changed: when a change is told to the client, and
// what happens when the client falls behind.
#include <gtest/gtest.h>

#include "mcp/server.h"
#include "mcp/test_streams.h"

namespace korvel::mcp {
namespace {

using testing::ServeInBackground;

constexpr std::string_view kListChanged =
    R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";
constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";

ServerTool Named(std::string name) { return {{std::move(name), "", "{}"}, nullptr}; }

TEST(NotificationConcurrency, OnlyAfterInitializeAndOnlyForRealChanges) {
  Server server("t", "1");
  server.SetTools({Named("a")});
  ServeInBackground serve(server);

  // Not yet initialized: changes go untold, and notifications/initialized
  // alone does not count.
  server.AddTools({Named("b")});
  serve.in().SendLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  serve.in().SendLine(R"({"jsonrpc":"2.0","id":0,"method":"ping"})");
  ASSERT_TRUE(serve.out().WaitForLines(1));
  server.DeleteTools({"b"});

  serve.in().SendLine(kInitialize);
  ASSERT_TRUE(serve.out().WaitForLines(2));
  server.AddTools({Named("c")});          // one
  server.DeleteTools({"zzz"});            // none: nothing was registered
  server.DeleteTools({"c", "c", "zzz"});  // one
  server.SetTools({});                    // one, even for an empty set
  ASSERT_TRUE(serve.Finish());            // sends what is queued before returning

  std::vector<std::string> lines = serve.out().Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":0,"result":{}})");
  EXPECT_NE(lines[1].find(R"("id":1,"result":{"protocolVersion")"), std::string::npos);
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(lines[i], kListChanged) << i;
}

TEST(NotificationConcurrency, DroppedWhenTheQueueIsFull) {
  Server server("t", "1", {.notification_queue = 2});
  ServeInBackground serve(server);
  serve.in().SendLine(kInitialize);
  ASSERT_TRUE(serve.out().WaitForLines(1));

  // The sending thread takes the first notification and is stuck writing it;
  // two more fit the queue, the rest are dropped.
  serve.out().Hold();
  server.AddTools({Named("x")});
  ASSERT_TRUE(serve.out().WaitHeld());
  for (int i = 0; i < 5; ++i) server.AddTools({Named("x")});
  serve.out().Release();
  ASSERT_TRUE(serve.Finish());

  std::vector<std::string> lines = serve.out().Lines();
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(lines[i], kListChanged) << i;
}

}  // namespace
}  // namespace korvel::mcp
