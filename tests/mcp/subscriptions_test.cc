// subscriptions/listen: the messages of a subscription, the hub that tells
// its listeners of tool list changes (only real ones, only to those that
// asked), its bounds (the cap, keep-alives, idle ends), and a listener on
// standard input/output.
#include "mcp/subscriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "mcp/server.h"
#include "mcp/test_streams.h"

namespace korvel::mcp {
namespace {

using namespace std::chrono_literals;

ServerTool Tool(std::string name, std::string description = "", bool changes_list = false) {
  ServerTool t{{std::move(name), std::move(description), R"({"type":"object"})"}, nullptr};
  t.changes_tool_list = changes_list;
  return t;
}

// Records what a listener is sent.
class RecordingStream : public ListenStream {
 public:
  void Send(std::string line) override { Add(std::move(line)); }
  void KeepAlive() override { Add("keep-alive"); }
  void End(std::string line) override { Add("end " + line); }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Waits, as a safety net only, for at least n lines.
  bool WaitFor(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return lines_.size() >= n; });
  }

 private:
  void Add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// The tools a hub follows: the test changes them through the sink.
class TestTools : public SessionTools {
 public:
  explicit TestTools(ToolSink** sink) : sink_(sink) {}
  std::vector<ServerTool> Tools() override { return {Tool("a"), Tool("load", "", true)}; }
  void Release() override { *sink_ = nullptr; }

 private:
  ToolSink** sink_;
};

struct Hub {
  explicit Hub(Subscriptions::Options options = {.settle = 5ms})
      : subscriptions(std::make_shared<Subscriptions>(
            [this](ToolSink& s) {
              sink = &s;
              return std::make_unique<TestTools>(&sink);
            },
            options)) {}
  ToolSink* sink = nullptr;
  std::shared_ptr<Subscriptions> subscriptions;
};

constexpr std::string_view kAckTools =
    R"({"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged","params":{"_meta":)"
    R"({"io.modelcontextprotocol/subscriptionId":1},"notifications":{"toolsListChanged":true}}})";

TEST(SubscriptionsTest, FilterAndMessages) {
  struct Case {
    const char* name;
    std::string params;
    std::string ack;  // for id "s", or the error message
  } cases[] = {
      {"tools", R"({"notifications":{"toolsListChanged":true}})", R"({"toolsListChanged":true})"},
      {"only types not offered are dropped",
       R"({"notifications":{"promptsListChanged":true,"resourceSubscriptions":["file:///x"]}})",
       "{}"},
      {"false", R"({"notifications":{"toolsListChanged":false}})", "{}"},
      {"no filter", "{}", "{}"},
      {"filter not an object", R"({"notifications":true})",
       "Invalid params: notifications must be an object"},
      {"params not an object", "null", "Invalid params: expected an object"},
  };
  for (const Case& c : cases) {
    auto filter = ListenFilterOf(boost::json::parse(c.params));
    if (!filter) {
      EXPECT_EQ(filter.error().code, kInvalidParams) << c.name;
      EXPECT_EQ(filter.error().message, c.ack) << c.name;
      continue;
    }
    EXPECT_EQ(AcknowledgedLine(R"("s")", *filter),
              R"({"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged",)"
              R"("params":{"_meta":{"io.modelcontextprotocol/subscriptionId":"s"},)"
              R"("notifications":)" +
                  c.ack + "}}")
        << c.name;
  }
  EXPECT_EQ(ToolsListChangedLine("7"),
            R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed","params":)"
            R"({"_meta":{"io.modelcontextprotocol/subscriptionId":7}}})");
  EXPECT_EQ(ListenEndLine("7"),
            R"({"jsonrpc":"2.0","id":7,"result":{"resultType":"complete","_meta":)"
            R"({"io.modelcontextprotocol/subscriptionId":7}}})");
  EXPECT_EQ(ListenCancelledLine("7"),
            R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"_meta":)"
            R"({"io.modelcontextprotocol/subscriptionId":7},"reason":"The server ended the )"
            R"(subscription","requestId":7}})");
}

// Each step changes the tools (or not) and says whether the list a
// stateless client is offered changed: only then is a notice sent, once,
// and only to the listener that asked for it.
TEST(SubscriptionsTest, NoticesOnlyRealChangesToThoseWhoAsked) {
  Hub hub;
  auto asked = std::make_shared<RecordingStream>();
  auto other = std::make_shared<RecordingStream>();
  ASSERT_NE(hub.subscriptions->Open("1", {.tools_list_changed = true}, asked), 0u);
  ASSERT_NE(hub.subscriptions->Open("2", {}, other), 0u);
  ASSERT_EQ(asked->Lines(), std::vector<std::string>{std::string(kAckTools)});

  struct Step {
    const char* name;
    std::function<void(ToolSink&)> change;
    bool notice;
  } steps[] = {
      {"the same tool again", [](ToolSink& s) { s.AddTools({Tool("a")}); }, false},
      {"a tool the stateless list leaves out",
       [](ToolSink& s) { s.AddTools({Tool("unload", "", true)}); }, false},
      {"deleting a tool not there", [](ToolSink& s) { s.DeleteTools({"zzz"}); }, false},
      {"a new description", [](ToolSink& s) { s.AddTools({Tool("a", "new")}); }, true},
      {"a rename: added, then removed under the old name",
       [](ToolSink& s) {
         s.AddTools({Tool("b", "new")});
         s.DeleteTools({"a"});
       },
       true},
  };
  size_t notices = 0;
  for (const Step& step : steps) {
    step.change(*hub.sink);
    if (step.notice) {
      ++notices;
      ASSERT_TRUE(asked->WaitFor(1 + notices)) << step.name;
    } else {
      std::this_thread::sleep_for(50ms);  // well past the settle time
    }
    EXPECT_EQ(asked->Lines().size(), 1 + notices) << step.name;
  }
  for (size_t i = 1; i < asked->Lines().size(); ++i) {
    EXPECT_EQ(asked->Lines()[i], ToolsListChangedLine("1")) << i;
  }
  EXPECT_EQ(other->Lines().size(), 1u);  // its acknowledgment alone
}

TEST(SubscriptionsTest, CapClosingAndEnds) {
  Hub hub({.max_listeners = 2, .settle = 5ms});
  auto first = std::make_shared<RecordingStream>();
  auto second = std::make_shared<RecordingStream>();
  auto refused = std::make_shared<RecordingStream>();
  const uint64_t one = hub.subscriptions->Open("1", {.tools_list_changed = true}, first);
  ASSERT_NE(hub.subscriptions->Open("2", {.tools_list_changed = true}, second), 0u);
  EXPECT_EQ(hub.subscriptions->Open("3", {}, refused), 0u);
  EXPECT_TRUE(refused->Lines().empty());

  // A closed listener hears nothing more and makes room.
  hub.subscriptions->Close(one);
  EXPECT_FALSE(hub.subscriptions->IsOpen(one));
  hub.sink->AddTools({Tool("c")});
  ASSERT_TRUE(second->WaitFor(2));
  EXPECT_EQ(first->Lines().size(), 1u);
  EXPECT_NE(hub.subscriptions->Open("3", {}, refused), 0u);

  // Stopping ends every listener with its request's answer.
  hub.subscriptions->Stop();
  EXPECT_EQ(second->Lines().back(), "end " + ListenEndLine("2"));
  EXPECT_EQ(refused->Lines().back(), "end " + ListenEndLine("3"));
  EXPECT_EQ(hub.subscriptions->size(), 0u);
  EXPECT_EQ(hub.subscriptions->Open("4", {}, refused), 0u);
}

TEST(SubscriptionsTest, QuietStreamsGetKeepAlivesAndIdleOnesEnd) {
  Hub hub({.idle = 300ms, .keep_alive = 20ms, .settle = 5ms});
  auto stream = std::make_shared<RecordingStream>();
  hub.subscriptions->Open("9", {}, stream);
  ASSERT_TRUE(stream->WaitFor(3));
  EXPECT_EQ(stream->Lines()[1], "keep-alive");
  EXPECT_EQ(stream->Lines()[2], "keep-alive");
  for (int i = 0; i < 2000 && hub.subscriptions->size() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(stream->Lines().back(), "end " + ListenEndLine("9"));
  EXPECT_EQ(hub.subscriptions->size(), 0u);
}

// On standard input/output a listener's messages share the output with the
// answers; a cancellation ends it silently, the end of the input with its
// request answered and cancelled. Each message carries its own listen
// request's id.
TEST(SubscriptionsTest, OverStandardInputAndOutput) {
  Hub hub;
  Server server("korvel-mcp", "0.1.0", {.subscriptions = hub.subscriptions});
  server.SetTools({Tool("a")});
  testing::ServeInBackground serve(server);
  auto listen = [](std::string_view id, std::string_view filter) {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
           R"(,"method":"subscriptions/listen","params":{"_meta":)"
           R"({"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
           R"("io.modelcontextprotocol/clientCapabilities":{}},"notifications":)" +
           std::string(filter) + "}}";
  };
  serve.in().SendLine(listen("1", R"({"toolsListChanged":true})"));
  serve.in().SendLine(listen(R"("x")", R"({"toolsListChanged":true})"));
  serve.in().SendLine(listen(R"("x")", "{}"));  // an id already listening
  ASSERT_TRUE(serve.out().WaitForLines(3));
  EXPECT_EQ(hub.subscriptions->size(), 2u);
  serve.in().SendLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":)"
                      R"({"requestId":"x","reason":"done"}})");
  serve.in().SendLine(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  ASSERT_TRUE(serve.out().WaitForLines(4));
  hub.sink->AddTools({Tool("a", "changed")});
  ASSERT_TRUE(serve.out().WaitForLines(5));
  ASSERT_TRUE(serve.Finish());

  std::vector<std::string> lines = serve.out().Lines();
  ASSERT_EQ(lines.size(), 7u);
  // Answers are written at once, a listener's messages in turn after the
  // notifications before them: the first three may come in any order.
  std::vector<std::string> first(lines.begin(), lines.begin() + 3);
  std::vector<std::string> expected = {
      std::string(kAckTools), AcknowledgedLine(R"("x")", {.tools_list_changed = true}),
      R"({"jsonrpc":"2.0","id":"x","error":{"code":-32600,"message":"Invalid request: )"
      R"(a subscription with this id is already open"}})"};
  std::ranges::sort(first);
  std::ranges::sort(expected);
  EXPECT_EQ(first, expected);
  EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(lines[4], ToolsListChangedLine("1"));
  EXPECT_EQ(lines[5], ListenEndLine("1"));
  EXPECT_EQ(lines[6], ListenCancelledLine("1"));
}

}  // namespace
}  // namespace korvel::mcp
