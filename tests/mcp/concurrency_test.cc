// The server's threads at work: calls running side by side on the workers,
// the queue overflowing onto the reader, interrupts, end of input with calls
// still queued, and whole output lines under concurrent writers.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "mcp/gated_tool.h"
#include "mcp/server.h"
#include "mcp/test_streams.h"
#include "test_util/log_capture.h"

namespace korvel::mcp {
namespace {

using testing::GatedCall;
using testing::GatedTool;
using testing::ParseLine;
using testing::ServeInBackground;

constexpr std::string_view kPing99 = R"({"jsonrpc":"2.0","id":99,"method":"ping"})";
constexpr std::string_view kPing99Answer = R"({"jsonrpc":"2.0","id":99,"result":{}})";

// The text each tools/call answer carries, by id; other lines are skipped.
std::map<int64_t, std::string> CallAnswers(const std::vector<std::string>& lines) {
  std::map<int64_t, std::string> out;
  for (const std::string& line : lines) {
    boost::json::value v = ParseLine(line);
    const boost::json::value* result = v.as_object().if_contains("result");
    if (!result || !result->as_object().contains("content")) continue;
    out[v.at("id").as_int64()] = std::string(result->at("content").at(0).at("text").as_string());
  }
  return out;
}

TEST(ServerConcurrency, FiveCallsRunAtOnceTheSixthWaitsAnswersComeAsTheyFinish) {
  GatedTool gate;
  Server server("t", "1");
  server.SetTools({gate.Tool()});
  ServeInBackground serve(server);
  for (int id = 1; id <= 6; ++id) serve.in().SendLine(GatedCall(id, std::to_string(id)));
  serve.in().SendLine(kPing99);

  // The ping is answered once all six calls have been handed on.
  ASSERT_TRUE(serve.out().WaitForLines(1));
  EXPECT_EQ(serve.out().Lines()[0], kPing99Answer);
  ASSERT_TRUE(gate.WaitStarted(5));
  EXPECT_EQ(gate.Started(), (std::set<std::string>{"1", "2", "3", "4", "5"}));

  // Call 3 finishes first, its answer overtakes 1 and 2, and its worker
  // takes up the sixth call.
  gate.Release("3");
  ASSERT_TRUE(serve.out().WaitForLines(2));
  EXPECT_EQ(serve.out().Lines()[1],
            R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"done 3"}]}})");
  ASSERT_TRUE(gate.WaitStarted(6));

  gate.ReleaseAll();
  ASSERT_TRUE(serve.Finish());
  std::map<int64_t, std::string> answers = CallAnswers(serve.out().Lines());
  ASSERT_EQ(answers.size(), 6u);
  for (const auto& [id, text] : answers) EXPECT_EQ(text, "done " + std::to_string(id));
}

TEST(ServerConcurrency, AFullQueueRefusesTheCallAndTheReaderGoesOn) {
  GatedTool gate;
  Server server("t", "1", {.workers = 1, .call_queue = 1});
  server.SetTools({gate.Tool()});
  testing::LogCapture capture;
  ServeInBackground serve(server);

  serve.in().SendLine(GatedCall(1, "running"));
  ASSERT_TRUE(gate.WaitStarted(1));
  serve.in().SendLine(GatedCall(2, "queued"));
  serve.in().SendLine(GatedCall(3, "refused"));
  serve.in().SendLine(GatedCall(4, "refused too"));
  serve.in().SendLine(kPing99);

  // The only worker is busy with call 1 and call 2 fills the queue: calls 3
  // and 4 are refused at once, never started, and the ping behind them is
  // answered while call 1 still runs. The episode is logged once.
  const std::string busy =
      R"(,"error":{"code":-32001,"message":"Server busy: too many tool calls are waiting )"
      R"(their turn; try again shortly"}})";
  ASSERT_TRUE(serve.out().WaitForLines(3));
  EXPECT_EQ(serve.out().Lines(), (std::vector<std::string>{R"({"jsonrpc":"2.0","id":3)" + busy,
                                                           R"({"jsonrpc":"2.0","id":4)" + busy,
                                                           std::string(kPing99Answer)}));
  EXPECT_EQ(gate.Started(), (std::set<std::string>{"running"}));
  EXPECT_EQ(capture.TakeMessages(),
            "Tool call queue full: calls are refused until one is queued again\n");

  // Once there is room, a call is queued again and the episode's count is
  // logged.
  gate.Release("running");
  ASSERT_TRUE(gate.WaitStarted(2));
  serve.in().SendLine(GatedCall(5, "later"));
  EXPECT_TRUE(capture.WaitFor("Tool call queue: 2 call(s) refused while it was full\n"));
  gate.ReleaseAll();
  ASSERT_TRUE(serve.Finish());
  EXPECT_EQ(CallAnswers(serve.out().Lines()).size(), 3u);  // calls 1, 2 and 5
}

TEST(ServerConcurrency, InterruptCancelsRunningCallsAndEndsServe) {
  GatedTool gate;
  Server server("t", "1", {.workers = 2});
  server.SetTools({gate.Tool()});
  ServeInBackground serve(server);
  serve.in().SendLine(GatedCall(1, "a"));
  serve.in().SendLine(GatedCall(2, "b"));
  serve.in().SendLine(GatedCall(3, "queued"));
  ASSERT_TRUE(gate.WaitStarted(2));

  server.Interrupt();
  Result<void> served = serve.Wait();
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().message(), "context canceled");
  // Both running calls saw their context cancelled before Serve returned;
  // the queued one never started.
  EXPECT_EQ(gate.Cancelled(), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(gate.Started(), (std::set<std::string>{"a", "b"}));
}

// A handler that ignores cancellation and finishes only after Serve has
// returned: its answer must not reach the output, which its owner may
// already have released.
TEST(ServerConcurrency, NothingIsWrittenOnceAnInterruptedServeHasReturned) {
  std::promise<void> started;
  std::promise<void> finish;
  std::shared_future<void> finished = finish.get_future().share();
  ServerTool stubborn{
      {"stubborn", "ignores cancellation", R"({"type":"object"})"},
      [&](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
        started.set_value();
        finished.wait();
        return ToolResult::Text("late");
      }};
  testing::ChannelIn in;
  testing::CaptureOut out;
  auto server = std::make_unique<Server>("t", "1");
  server->SetTools({stubborn});
  Result<void> served;
  std::thread serving([&] { served = server->Serve(in, out); });
  in.SendLine(GatedCall(1, "x", "stubborn"));
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  server->Interrupt();
  serving.join();
  ASSERT_FALSE(served);
  finish.set_value();
  in.Close();
  server->JoinReader();
  server.reset();  // waits for the worker, which has tried to answer by now
  EXPECT_EQ(out.Lines(), std::vector<std::string>{});
}

TEST(ServerConcurrency, InterruptBeforeServeEndsItAtOnce) {
  Server server("t", "1");
  server.Interrupt();
  testing::ChannelIn in;  // never ends: Serve must not read it
  std::ostringstream out;
  Result<void> served = server.Serve(in, out);
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().message(), "context canceled");
  EXPECT_EQ(out.str(), "");
}

TEST(ServerConcurrency, EndOfInputFinishesQueuedCallsFirst) {
  GatedTool gate;
  Server server("t", "1", {.workers = 1});
  server.SetTools({gate.Tool()});
  ServeInBackground serve(server);
  for (int id = 1; id <= 3; ++id) serve.in().SendLine(GatedCall(id, std::to_string(id)));
  serve.in().SendLine(kPing99);
  ASSERT_TRUE(serve.out().WaitForLines(1));  // all three calls are handed on
  ASSERT_TRUE(gate.WaitStarted(1));
  serve.in().Close();
  gate.ReleaseAll();
  ASSERT_TRUE(serve.Wait());
  std::map<int64_t, std::string> answers = CallAnswers(serve.out().Lines());
  EXPECT_EQ(answers, (std::map<int64_t, std::string>{{1, "done 1"}, {2, "done 2"}, {3, "done 3"}}));
  EXPECT_TRUE(gate.Cancelled().empty());
}

TEST(ServerConcurrency, CancellationNotificationDoesNotStopARunningCall) {
  GatedTool gate;
  Server server("t", "1");
  server.SetTools({gate.Tool()});
  ServeInBackground serve(server);
  serve.in().SendLine(GatedCall(1, "k"));
  ASSERT_TRUE(gate.WaitStarted(1));
  serve.in().SendLine(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"bored"}})");
  serve.in().SendLine(kPing99);
  ASSERT_TRUE(serve.out().WaitForLines(1));  // the notification has been read
  gate.ReleaseAll();
  ASSERT_TRUE(serve.Finish());
  EXPECT_EQ(CallAnswers(serve.out().Lines()), (std::map<int64_t, std::string>{{1, "done k"}}));
}

TEST(ServerConcurrency, OutputLinesStayWholeUnderConcurrentAnswersAndNotifications) {
  // Large answers with bytes that need escaping or replacing, so that a
  // writer that is not serialised would tear lines.
  auto big = [](const Context&, const CallRequest& req) -> std::expected<ToolResult, std::string> {
    std::string text = std::string(req.arguments.at("k").as_string()) + ":";
    for (int i = 0; i < 2000; ++i) text += "ab\"\\\n\xff\xc3\xa9<>";
    return ToolResult::Text(text);
  };
  // Room for every call in the queue: none is refused.
  constexpr int kCalls = 200;
  Server server("t", "1", {.call_queue = kCalls});
  server.SetTools({{{"big", "", "{}"}, big}});
  ServeInBackground serve(server);
  serve.in().SendLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
  ASSERT_TRUE(serve.out().WaitForLines(1));

  std::thread churn([&server] {
    for (int i = 0; i < 300; ++i) {
      server.AddTools({{{"extra", "", "{}"}, nullptr}});
      server.DeleteTools({"extra"});
    }
  });
  for (int id = 1; id <= kCalls; ++id)
    serve.in().SendLine(GatedCall(id, std::to_string(id), "big"));
  churn.join();
  ASSERT_TRUE(serve.Finish());

  std::vector<std::string> lines = serve.out().Lines();
  size_t notifications = 0;
  for (const std::string& line : lines) {
    boost::json::value v = ParseLine(line);  // fails the test for a torn line
    if (v.as_object().contains("method")) {
      EXPECT_EQ(line, R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
      ++notifications;
    }
  }
  EXPECT_GT(notifications, 0u);
  std::map<int64_t, std::string> answers = CallAnswers(lines);
  ASSERT_EQ(answers.size(), size_t{kCalls});
  for (const auto& [id, text] : answers) {
    EXPECT_EQ(text.substr(0, text.find(':')), std::to_string(id));
    EXPECT_EQ(text.size(), std::to_string(id).size() + 1 + 2000 * 12) << id;
  }
}

}  // namespace
}  // namespace korvel::mcp
