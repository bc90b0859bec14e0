// KORVEL_CONFIRM over HTTP with a handshake revision: the question goes on
// the event stream of the POST that carries the call when that POST is
// answered as one, else on the session's GET stream; the client's answer
// comes as a POST of its own. With neither stream the client cannot be
// asked. The fake upstream counts what was sent.
#include <gtest/gtest.h>

#include "httpd/http_fixture.h"

namespace korvel::httpd::testing {
namespace {

namespace bj = boost::json;

constexpr char kInitializeEliciting[] =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{"elicitation":{}},"clientInfo":{"name":"test","version":"1"}}})";
constexpr char kDeleteCall[] =
    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"callOperation",)"
    R"("arguments":{"name":"deletePet","arguments":{"id":"7"}}}})";
constexpr char kAsked[] = R"("method":"elicitation/create")";

class ConfirmHttpTest : public ::testing::Test {
 protected:
  ConfirmHttpTest() : server_({}, {}, {.confirm = metatools::ConfirmCalls::kDestructive}) {
    specloader::ToolSpec del = Spec("deletePet", "/pets/{id}", {"pets"},
                                    R"({"type":"object","properties":{"id":{"type":"string"}}})");
    del.method = "DELETE";
    server_.backend().Update({del});
    server_.upstream().AllowAll();
  }

  // A session whose client declared elicitation.
  void Open(McpHttpClient& client) {
    auto res = client.Post(kInitializeEliciting);
    ASSERT_TRUE(res && res->status == 200);
    client.set_session_id(res->get_header_value("Mcp-Session-Id"));
    auto note = client.Post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    ASSERT_TRUE(note && note->status == 202);
  }

  // The elicitation request in events (the first one), or null.
  static bj::value AskedIn(const std::string& events) {
    const size_t at = events.find(kAsked);
    if (at == std::string::npos) return nullptr;
    const size_t start = events.rfind("data: ", at) + 6;
    return bj::parse(events.substr(start, events.find('\n', at) - start));
  }

  // Answers the elicitation asked with yes, as a POST of its own.
  static void SayYes(McpHttpClient& client, const bj::value& asked) {
    auto res = client.Post(R"({"jsonrpc":"2.0","id":)" + bj::serialize(asked.at("id")) +
                           R"(,"result":{"action":"accept","content":{"confirm":true}}})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 202);
  }

  size_t Deletes() {
    size_t n = 0;
    for (const auto& r : server_.upstream().requests()) n += r.method == "DELETE";
    return n;
  }

  TestServer server_;
};

TEST_F(ConfirmHttpTest, QuestionGoesOnTheCallsOwnEventStream) {
  McpHttpClient client(server_.port());
  Open(client);
  httplib::Request post;
  post.method = "POST";
  post.path = "/mcp";
  post.headers = {{"Accept", "text/event-stream"},
                  {"Content-Type", "application/json"},
                  {"Mcp-Session-Id", client.session_id()}};
  post.body = kDeleteCall;
  EventStream call(server_.port(), post);
  ASSERT_TRUE(call.WaitFor(kAsked)) << call.text();
  EXPECT_EQ(Deletes(), 0u);
  // The question's event has no id: the answer stays the event to resume from.
  EXPECT_EQ(call.text().rfind("event: message\ndata: {", 0), 0u) << call.text();
  SayYes(client, AskedIn(call.text()));
  ASSERT_TRUE(call.WaitFor("id: 1-1\n")) << call.text();
  EXPECT_TRUE(call.WaitForEnd());
  EXPECT_NE(call.text().find(R"("id":5,"result")"), std::string::npos) << call.text();
  EXPECT_EQ(Deletes(), 1u);
}

TEST_F(ConfirmHttpTest, JsonAnsweredCallIsAskedOnTheGetStreamOrNotAtAll) {
  McpHttpClient client(server_.port());
  Open(client);
  // No stream is open: the client cannot be asked.
  auto refused = client.Post(kDeleteCall);
  ASSERT_TRUE(refused && refused->status == 200);
  EXPECT_NE(refused->body.find("which this client cannot ask for"), std::string::npos)
      << refused->body;
  EXPECT_EQ(Deletes(), 0u);

  EventStream get(server_.port(), client.session_id());
  ASSERT_EQ(get.WaitForStatus(), 200);
  std::string answer;
  std::thread caller([&] {
    McpHttpClient other(server_.port());
    other.set_session_id(client.session_id());
    auto res = other.Post(kDeleteCall);
    if (res) answer = res->body;
  });
  ASSERT_TRUE(get.WaitFor(kAsked)) << get.text();
  EXPECT_EQ(Deletes(), 0u);
  SayYes(client, AskedIn(get.text()));
  caller.join();
  EXPECT_NE(answer.find(R"("id":5,"result")"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("isError"), std::string::npos) << answer;
  EXPECT_EQ(Deletes(), 1u);
}

}  // namespace
}  // namespace korvel::httpd::testing
