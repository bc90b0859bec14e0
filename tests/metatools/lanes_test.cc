// The meta-tools that never reach the upstream are answered while operation
// calls are stalled on it, their queue full and overflowing; an operation
// call that outlives the call timeout is aborted and says so.
#include <gtest/gtest.h>

#include <map>

#include "facade_fixture.h"
#include "served_facade.h"

namespace korvel::metatools {
namespace {

using testing::AnswerText;
using testing::FacadeTest;
using testing::HeldUpstream;
using testing::Served;
using testing::Spec;
using testing::ToolCall;

class FacadeLaneConcurrency : public FacadeTest {
 protected:
  FacadeLaneConcurrency() {
    facade_->Update({Spec("getThing", "GET", "/thing", {"things"}, "Gets a thing.")});
    client_->Respond(upstream_.Responder());
  }

  // The answer line of each id so far.
  static std::map<int64_t, std::string> ById(const std::vector<std::string>& lines) {
    std::map<int64_t, std::string> out;
    for (const std::string& line : lines) {
      out[korvel::testing::ParseLine(line).at("id").as_int64()] = line;
    }
    return out;
  }

  HeldUpstream upstream_;
};

constexpr const char* kCallThing = R"({"name":"getThing"})";

TEST_F(FacadeLaneConcurrency, MetaToolsAndSessionRequestsAreAnsweredWhileCallsAreStalled) {
  Served served(facade_, {.call_queue = 1});
  // Five calls hold every worker (each is held before the next is sent, so
  // that none finds the queue full while a worker is still starting), the
  // sixth fills the queue, the seventh is refused at once.
  for (int id = 1; id <= 5; ++id) {
    served.Send(ToolCall(id, "callOperation", kCallThing));
    ASSERT_TRUE(upstream_.WaitHeld(id));
  }
  for (int id = 6; id <= 7; ++id) served.Send(ToolCall(id, "callOperation", kCallThing));
  ASSERT_TRUE(served.serve().out().WaitForLines(1));
  EXPECT_NE(
      served.serve().out().Lines()[0].find(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32001)"),
      std::string::npos);

  EXPECT_NE(AnswerText(served.Ask(ToolCall(10, "searchOperations", R"({"query":"thing"})")))
                .find("getThing"),
            std::string::npos);
  EXPECT_NE(AnswerText(served.Ask(ToolCall(11, "describeOperation", kCallThing)))
                .find("getThing  (GET /thing)"),
            std::string::npos);
  EXPECT_EQ(AnswerText(served.Ask(ToolCall(12, "loadToolset", R"({"operations":["getThing"]})")))
                .substr(0, 46),
            "Loaded 1 operation(s) as native tools: getThin");
  EXPECT_EQ(AnswerText(served.Ask(ToolCall(13, "unloadToolset", R"({"all":true})"))),
            "Unloaded 1 operation(s): getThing. 0 still loaded.");
  EXPECT_EQ(served.Ask(R"({"jsonrpc":"2.0","id":14,"method":"ping"})"),
            R"({"jsonrpc":"2.0","id":14,"result":{}})");
  EXPECT_NE(served.Ask(R"({"jsonrpc":"2.0","id":15,"method":"tools/list"})")
                .find(R"("name":"unloadToolset")"),
            std::string::npos);
  // No operation call has been answered, nor has the queued one started.
  EXPECT_EQ(upstream_.held(), 5u);
  EXPECT_EQ(served.serve().out().Lines().size(), 7u);

  upstream_.ReleaseAll();
  ASSERT_TRUE(served.serve().Finish());
  std::map<int64_t, std::string> answers = ById(served.serve().out().Lines());
  for (int id = 1; id <= 6; ++id) EXPECT_EQ(AnswerText(answers[id]), "ok") << id;
}

TEST_F(FacadeLaneConcurrency, CallPastTheTimeoutIsAbortedAndAnsweredWithTheTimeout) {
  Served served(facade_, {.call_timeout = std::chrono::milliseconds(100)});
  const std::string timed_out =
      R"({"content":[{"type":"text","text":"call timed out after 100 ms (KORVEL_CALL_TIMEOUT) )"
      R"(and was aborted; the API may still have carried it out."}],"isError":true}})";
  EXPECT_EQ(served.Ask(ToolCall(1, "callOperation", kCallThing)),
            R"({"jsonrpc":"2.0","id":1,"result":)" + timed_out);
  // A loaded operation's native tool has the same limit.
  served.Ask(ToolCall(2, "loadToolset", R"({"operations":["getThing"]})"));
  EXPECT_EQ(served.Ask(ToolCall(3, "getThing")),
            R"({"jsonrpc":"2.0","id":3,"result":)" + timed_out);
  EXPECT_EQ(client_->requests().size(), 2u);
}

}  // namespace
}  // namespace korvel::metatools
