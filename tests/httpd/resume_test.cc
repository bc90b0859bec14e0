// Event ids and resumption of cut event streams: priming events for the
// clients that expect them, the GET stream replaying what came after a
// Last-Event-ID, an answer stream cut mid-call resumed with its answer, and
// the bounds on the answers kept for that.
#include <gtest/gtest.h>

#include "httpd/http_fixture.h"

namespace korvel::httpd::testing {
namespace {

constexpr char kPing[] = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
constexpr char kNew[] = "2025-11-25";
constexpr char kListChanged[] =
    "\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n\n";

std::string Priming(const std::string& id) { return "id: " + id + "\nretry: 1000\ndata: \n\n"; }

// Opens a GET stream, again while the server has not yet seen the
// previous one go (409).
std::unique_ptr<EventStream> OpenGet(uint16_t port, const std::string& session,
                                     httplib::Headers extra) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto stream = std::make_unique<EventStream>(port, session, extra);
    if (stream->WaitForStatus() != 409) return stream;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

class ResumeTest : public ::testing::Test {
 protected:
  TestServer server_;
};

TEST_F(ResumeTest, StreamsStartWithAPrimingEventForClientsThatExpectOne) {
  struct Case {
    std::string version;
    std::string answer_stream;
    std::string get_stream_start;
  } cases[] = {
      {kNew,
       Priming("1-0") +
           "event: message\nid: 1-1\ndata: " + R"({"jsonrpc":"2.0","id":7,"result":{}})" + "\n\n",
       Priming("0-0")},
      {"2025-06-18",
       "event: message\nid: 1-1\ndata: " + std::string(R"({"jsonrpc":"2.0","id":7,"result":{}})") +
           "\n\n",
       ""},
  };
  for (const Case& c : cases) {
    McpHttpClient client(server_.port());
    const std::string id = client.Initialize();
    auto res = client.Post(kPing, {{"MCP-Protocol-Version", c.version}}, "text/event-stream");
    ASSERT_TRUE(res) << c.version;
    EXPECT_EQ(res->body, c.answer_stream) << c.version;
    EventStream get(server_.port(), id, {{"MCP-Protocol-Version", c.version}});
    ASSERT_EQ(get.WaitForStatus(), 200) << c.version;
    client.CallText("loadToolset", R"({"categories":["orders"]})");
    ASSERT_TRUE(get.WaitFor(kListChanged)) << c.version;
    EXPECT_EQ(get.text(), c.get_stream_start + "event: message\nid: 0-1" + kListChanged)
        << c.version;
  }
}

TEST_F(ResumeTest, GetStreamReplaysWhatCameAfterTheLastEventId) {
  McpHttpClient client(server_.port());
  const std::string id = client.Initialize();
  {
    EventStream first(server_.port(), id);
    ASSERT_EQ(first.WaitForStatus(), 200);
    client.CallText("loadToolset", R"({"categories":["orders"]})");
    ASSERT_TRUE(first.WaitFor("id: 0-1" + std::string(kListChanged)));
  }
  // Sent while the client is away (or while its stream is being torn down).
  client.CallText("unloadToolset", R"({"categories":["orders"]})");
  auto resumed = OpenGet(server_.port(), id, {{"Last-Event-ID", "0-1"}});
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(resumed->WaitFor("id: 0-2" + std::string(kListChanged)));
  EXPECT_EQ(resumed->text().find("id: 0-1\n"), std::string::npos) << resumed->text();
}

TEST_F(ResumeTest, AnAnswerStreamCutMidCallIsResumedWithItsAnswer) {
  auto gate = UpstreamGate::On(server_.upstream());
  McpHttpClient client(server_.port());
  const std::string id = client.Initialize();
  httplib::Request call;
  call.method = "POST";
  call.path = "/mcp";
  call.headers = {{"Accept", "text/event-stream"},
                  {"Mcp-Session-Id", id},
                  {"MCP-Protocol-Version", kNew},
                  {"Content-Type", "application/json"}};
  call.body = R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":)"
              R"({"name":"callOperation","arguments":{"name":"listPets"}}})";
  {
    EventStream cut(server_.port(), call);
    EXPECT_TRUE(cut.WaitFor(Priming("1-0")));
    EXPECT_TRUE(gate->WaitArrived());
  }
  const std::string answer = "event: message\nid: 1-1\ndata: {\"jsonrpc\":\"2.0\",\"id\":9,";
  const httplib::Headers new_client = {{"MCP-Protocol-Version", kNew}};
  auto with_last = [&](const std::string& last) {
    httplib::Headers h = new_client;
    h.emplace("Last-Event-ID", last);
    return h;
  };
  // Resumed while the call still runs: the answer comes when it is ready.
  EventStream resumed(server_.port(), id, with_last("1-0"));
  ASSERT_EQ(resumed.WaitForStatus(), 200);
  gate->Release();
  EXPECT_TRUE(resumed.WaitForEnd());
  EXPECT_NE(resumed.text().find(answer), std::string::npos) << resumed.text();
  // Resumed again after the answer: it is sent again from where the
  // client says it left off, and the stream ends.
  struct Case {
    std::string last;
    bool answered;
  } cases[] = {{"1-0", true}, {"1-1", false}};
  for (const Case& c : cases) {
    EventStream again(server_.port(), id, with_last(c.last));
    EXPECT_TRUE(again.WaitForEnd()) << c.last;
    EXPECT_EQ(again.status(), 200) << c.last;
    EXPECT_EQ(again.text().find(answer) != std::string::npos, c.answered) << again.text();
  }
}

TEST_F(ResumeTest, AnIdOfNoKnownStreamOpensTheGetStream) {
  McpHttpClient client(server_.port());
  const std::string id = client.Initialize();
  // 17 answer streams: the oldest answer is no longer kept.
  for (int i = 0; i < 17; ++i) {
    auto res = client.Post(kPing, {}, "text/event-stream");
    ASSERT_TRUE(res && res->status == 200);
  }
  {
    EventStream kept(server_.port(), id, {{"Last-Event-ID", "17-0"}});
    EXPECT_TRUE(kept.WaitForEnd());
    EXPECT_NE(kept.text().find("id: 17-1\n"), std::string::npos);
  }
  for (const char* last : {"1-0", "99-0", "x-1", "-", "18446744073709551616-0"}) {
    auto stream = OpenGet(server_.port(), id, {{"Last-Event-ID", last}});
    ASSERT_TRUE(stream) << last;
    EXPECT_EQ(stream->WaitForStatus(), 200) << last;
    // It is the session's GET stream: a second one is refused.
    auto second =
        client.http().Get("/mcp", {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", id}});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 409) << last;
  }
}

// All sessions together keep answers up to the server's total: the oldest
// answer of any session goes first, and a reconnection asking for it is
// served as one for a stream not known (the GET stream opens).
TEST(ReplayBoundsTest, AnswersKeptAcrossSessionsStayUnderTheServersTotal) {
  HttpOptions options;
  const size_t answer = std::string_view(R"({"jsonrpc":"2.0","id":7,"result":{}})").size();
  options.replay.total_bytes = 2 * answer;
  TestServer server(options);
  std::vector<std::unique_ptr<McpHttpClient>> clients;
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<McpHttpClient>(server.port()));
    ids.push_back(clients.back()->Initialize());
    auto res = clients.back()->Post(kPing, {}, "text/event-stream");
    ASSERT_TRUE(res && res->status == 200);
  }
  for (size_t i : {1, 2}) {
    EventStream kept(server.port(), ids[i], {{"Last-Event-ID", "1-0"}});
    EXPECT_TRUE(kept.WaitForEnd()) << i;
    EXPECT_NE(kept.text().find("id: 1-1\n"), std::string::npos) << i;
  }
  auto dropped = OpenGet(server.port(), ids[0], {{"Last-Event-ID", "1-0"}});
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->WaitForStatus(), 200);
  auto second =
      clients[0]->http().Get("/mcp", {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", ids[0]}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 409);  // what opened was the GET stream
}

}  // namespace
}  // namespace korvel::httpd::testing
