// Calls that never reach the upstream, and the session's own requests, go
// past upstream calls that are stalled, queued and overflowing; upstream
// calls that run past the call timeout are cancelled and say so.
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

// Every output line that answers a request, by id.
std::map<int64_t, std::string> AnswersById(const std::vector<std::string>& lines) {
  std::map<int64_t, std::string> out;
  for (const std::string& line : lines) {
    boost::json::value v = ParseLine(line);
    if (const boost::json::value* id = v.as_object().if_contains("id")) out[id->as_int64()] = line;
  }
  return out;
}

std::string Request(int id, const std::string& method) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + R"("})";
}

std::string TextAnswer(int id, const std::string& text, bool is_error = false) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"result":{"content":[{"type":"text","text":")" + text + R"("}])" +
         (is_error ? R"(,"isError":true)" : "") + "}}";
}

// A tool that answers at once without reaching the upstream.
ServerTool LocalTool() {
  ServerTool tool{
      {"local", "answers at once", R"({"type":"object"})"},
      [](const Context&, const CallRequest& req) -> std::expected<ToolResult, std::string> {
        return ToolResult::Text("local " + std::string(req.arguments.at("k").as_string()));
      }};
  tool.reaches_upstream = false;
  return tool;
}

TEST(LaneConcurrency, LocalCallsAndSessionRequestsPassStalledUpstreamCalls) {
  GatedTool gate;
  Server server("t", "1", {.call_queue = 2});
  server.SetTools({gate.Tool(), LocalTool()});
  testing::LogCapture capture;
  ServeInBackground serve(server);

  // Five upstream calls run (each has started before the next is sent, so
  // that none finds the queue full while a worker is still starting), two
  // fill the queue and the eighth is refused.
  for (int id = 1; id <= 5; ++id) {
    serve.in().SendLine(GatedCall(id, std::to_string(id)));
    ASSERT_TRUE(gate.WaitStarted(id));
  }
  for (int id = 6; id <= 8; ++id) serve.in().SendLine(GatedCall(id, std::to_string(id)));
  ASSERT_TRUE(
      capture.WaitFor(" Tool call queue full: calls are refused until one is queued again\n"));

  serve.in().SendLine(R"({"jsonrpc":"2.0","id":10,"method":"initialize","params":{}})");
  serve.in().SendLine(Request(11, "ping"));
  serve.in().SendLine(Request(12, "tools/list"));
  for (int id = 13; id <= 16; ++id) serve.in().SendLine(GatedCall(id, std::to_string(id), "local"));

  // Everything behind the stalled calls is answered while no gate is open.
  ASSERT_TRUE(serve.out().WaitForLines(8));
  std::map<int64_t, std::string> answers = AnswersById(serve.out().Lines());
  ASSERT_EQ(answers.size(), 8u);
  EXPECT_NE(answers[8].find(R"("code":-32001)"), std::string::npos) << answers[8];
  EXPECT_NE(answers[10].find(R"("serverInfo":{"name":"t","version":"1"})"), std::string::npos);
  EXPECT_EQ(answers[11], R"({"jsonrpc":"2.0","id":11,"result":{}})");
  EXPECT_NE(answers[12].find(R"("name":"local")"), std::string::npos);
  EXPECT_NE(answers[12].find(R"("name":"slow")"), std::string::npos);
  for (int id = 13; id <= 16; ++id)
    EXPECT_EQ(answers[id], TextAnswer(id, "local " + std::to_string(id)));
  EXPECT_EQ(gate.Started().size(), 5u);

  gate.ReleaseAll();
  ASSERT_TRUE(serve.Finish());
  answers = AnswersById(serve.out().Lines());
  for (int id = 1; id <= 7; ++id)
    EXPECT_EQ(answers[id], TextAnswer(id, "done " + std::to_string(id)));
}

// An upstream tool that waits for its context to be cancelled and then
// fails, as a request aborted by the HTTP client does.
ServerTool StalledTool() {
  return {{"stalled", "waits for cancellation", R"({"type":"object"})"},
          [](const Context& ctx, const CallRequest&) -> std::expected<ToolResult, std::string> {
            auto cancelled = std::make_shared<std::promise<void>>();
            ctx.OnCancel([cancelled] { cancelled->set_value(); });
            if (cancelled->get_future().wait_for(std::chrono::seconds(40)) !=
                std::future_status::ready) {
              return ToolResult::Text("never cancelled");
            }
            return ToolResult::Error("network error: context canceled");
          }};
}

TEST(LaneConcurrency, UpstreamCallPastTheTimeoutIsCancelledAndSaysSo) {
  GatedTool local_gate;
  ServerTool local = local_gate.Tool("local");
  local.reaches_upstream = false;
  Server server("t", "1", {.call_timeout = std::chrono::milliseconds(50)});
  server.SetTools({StalledTool(), local});
  ServeInBackground serve(server);

  // The local call starts first and outlives the upstream call's limit: it
  // has no limit of its own, so it is still running when the answer comes.
  serve.in().SendLine(GatedCall(1, "l", "local"));
  ASSERT_TRUE(local_gate.WaitStarted(1));
  serve.in().SendLine(GatedCall(2, "s", "stalled"));
  ASSERT_TRUE(serve.out().WaitForLines(1));
  EXPECT_EQ(serve.out().Lines()[0],
            TextAnswer(2,
                       "call timed out after 50 ms (KORVEL_CALL_TIMEOUT) and was aborted; the "
                       "API may still have carried it out.",
                       /*is_error=*/true));
  EXPECT_TRUE(local_gate.Cancelled().empty());

  local_gate.ReleaseAll();
  ASSERT_TRUE(serve.Finish());
  EXPECT_EQ(AnswersById(serve.out().Lines())[1], TextAnswer(1, "done l"));
}

}  // namespace
}  // namespace korvel::mcp
