// Sessions whose calls run on one shared worker group: each keeps its own
// limits, queue and overflow lane, local calls never wait for another
// session's upstream calls, a session let go on the group waits for its
// calls there, and notifications go out without a thread of their own.
#include "workers/worker_group.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "mcp/gated_tool.h"
#include "mcp/recording_transport.h"
#include "mcp/server.h"
#include "mcp/test_streams.h"

namespace korvel::mcp {
namespace {

using testing::GatedCall;
using testing::GatedTool;
using testing::ServeInBackground;

constexpr std::string_view kPing99Answer = R"({"jsonrpc":"2.0","id":99,"result":{}})";

std::shared_ptr<workers::WorkerGroup> Group(int upstream_threads, int local_threads = 2) {
  return std::make_shared<workers::WorkerGroup>(workers::WorkerGroup::Options{
      .upstream_threads = upstream_threads, .local_threads = local_threads, .call_timeout = {}});
}

ServerTool LocalTool() {
  ServerTool tool{{"local", "answers at once", R"({"type":"object"})"},
                  [](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
                    return ToolResult::Text("local");
                  }};
  tool.reaches_upstream = false;
  return tool;
}

TEST(WorkerGroupConcurrency, SessionsShareTheThreadsEachWithinItsOwnLimit) {
  auto group = Group(8);
  GatedTool gate_a, gate_b;
  Server a("t", "1", {.group = group});
  Server b("t", "1", {.group = group});
  a.SetTools({gate_a.Tool()});
  b.SetTools({gate_b.Tool()});
  ServeInBackground serve_a(a), serve_b(b);

  for (int id = 1; id <= 6; ++id) serve_a.in().SendLine(GatedCall(id, std::to_string(id)));
  serve_b.in().SendLine(GatedCall(1, "b1"));
  serve_b.in().SendLine(GatedCall(2, "b2"));

  // Five of a's calls run, its sixth waits; b's run beside them.
  ASSERT_TRUE(gate_a.WaitStarted(5));
  ASSERT_TRUE(gate_b.WaitStarted(2));
  EXPECT_EQ(gate_a.Started(), (std::set<std::string>{"1", "2", "3", "4", "5"}));
  gate_a.Release("3");
  ASSERT_TRUE(gate_a.WaitStarted(6));
  EXPECT_LE(group->upstream().threads(), 8u);

  gate_a.ReleaseAll();
  gate_b.ReleaseAll();
  ASSERT_TRUE(serve_a.Finish());
  ASSERT_TRUE(serve_b.Finish());
  EXPECT_EQ(serve_a.out().Lines().size(), 6u);
  EXPECT_EQ(serve_b.out().Lines().size(), 2u);
}

TEST(WorkerGroupConcurrency, FullQueueRefusesAndInterruptDropsTheQueuedCall) {
  auto group = Group(4);
  GatedTool gate;
  Server server("t", "1", {.workers = 1, .call_queue = 1, .group = group});
  server.SetTools({gate.Tool()});
  ServeInBackground serve(server);

  serve.in().SendLine(GatedCall(1, "running"));
  ASSERT_TRUE(gate.WaitStarted(1));
  serve.in().SendLine(GatedCall(2, "queued"));
  serve.in().SendLine(GatedCall(3, "refused"));
  serve.in().SendLine(R"({"jsonrpc":"2.0","id":99,"method":"ping"})");
  ASSERT_TRUE(serve.out().WaitForLines(2));
  EXPECT_NE(serve.out().Lines()[0].find(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32001,)"),
            std::string::npos);
  EXPECT_EQ(serve.out().Lines()[1], kPing99Answer);
  EXPECT_EQ(gate.Started(), (std::set<std::string>{"running"}));

  server.Interrupt();
  Result<void> ended = serve.Wait();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "context canceled");
  EXPECT_EQ(gate.Cancelled(), (std::set<std::string>{"running"}));
  EXPECT_FALSE(gate.Started().contains("queued"));
}

TEST(WorkerGroupConcurrency, LocalCallsPassAnotherSessionsStalledUpstreamCalls) {
  auto group = Group(/*upstream_threads=*/5);
  GatedTool gate;
  Server busy("t", "1", {.group = group});
  Server other("t", "1", {.group = group});
  busy.SetTools({gate.Tool()});
  other.SetTools({gate.Tool(), LocalTool()});
  ServeInBackground serve_busy(busy), serve_other(other);

  for (int id = 1; id <= 5; ++id) serve_busy.in().SendLine(GatedCall(id, std::to_string(id)));
  ASSERT_TRUE(gate.WaitStarted(5));
  // Every upstream thread is taken: the other session's upstream call waits,
  // its local call does not.
  serve_other.in().SendLine(GatedCall(1, "other"));
  serve_other.in().SendLine(
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"local","arguments":{}}})");
  ASSERT_TRUE(serve_other.out().WaitForLines(1));
  EXPECT_EQ(serve_other.out().Lines()[0],
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"local"}]}})");
  EXPECT_FALSE(gate.Started().contains("other"));

  gate.Release("1");
  ASSERT_TRUE(gate.WaitStarted(6));
  gate.ReleaseAll();
  ASSERT_TRUE(serve_busy.Finish());
  ASSERT_TRUE(serve_other.Finish());
}

TEST(WorkerGroupConcurrency, ReleasedSessionEndsOnTheGroupAfterItsRunningCall) {
  auto group = Group(4);
  GatedTool gate;
  auto transport = std::make_shared<testing::RecordingTransport>();
  auto session = std::make_shared<Session>("t", "1", ServerOptions{.group = group});
  session->SetTools({gate.Tool()});
  ASSERT_TRUE(session->Open(transport));
  session->Deliver(testing::Decoded(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})"));
  // The notification is sent by the thread that changes the list, right
  // behind the initialize answer.
  session->AddTools({LocalTool()});
  ASSERT_EQ(transport->Lines().size(), 2u);
  EXPECT_EQ(transport->Lines()[1],
            R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");

  session->Deliver(testing::Decoded(GatedCall(2, "running")));
  ASSERT_TRUE(gate.WaitStarted(1));
  std::weak_ptr<Session> watched = session;
  group->Release(std::move(session));  // returns with the call still running
  gate.ReleaseAll();
  // The answer goes out before the session starts to end.
  for (int i = 0; i < 2000 && !(watched.expired() && transport->Lines().size() == 3); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(watched.expired());
  // It was let go, not interrupted: the running call finished and answered.
  EXPECT_TRUE(gate.Cancelled().empty());
  EXPECT_EQ(
      transport->Lines().back(),
      R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"done running"}]}})");
}

}  // namespace
}  // namespace korvel::mcp
