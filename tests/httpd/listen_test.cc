// subscriptions/listen over HTTP in-process: the requests refused before a
// stream opens, and the bounds of the streams that do: keep-alive comments,
// a cap that a closed stream makes room under, and the graceful end of an
// idle one.
#include <gtest/gtest.h>

#include <thread>

#include "httpd/http_fixture.h"

namespace korvel::httpd::testing {
namespace {

using namespace std::chrono_literals;

// The params text is pasted right before "_meta", so any non-empty params must end with a comma;
// for example, Listen("2", kTools) gives
// "params":{"notifications":{"toolsListChanged":true},"_meta":{...}}. The version goes only into
// _meta, and the headers that match it come from Mirrored.
std::string Listen(std::string_view id, std::string_view params,
                   std::string_view version = "2026-07-28") {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"method":"subscriptions/listen","params":{)" + std::string(params) +
         R"("_meta":{"io.modelcontextprotocol/protocolVersion":")" + std::string(version) +
         R"(","io.modelcontextprotocol/clientCapabilities":{}}}})";
}

// The trailing comma is needed because Listen places this text directly before "_meta".
constexpr std::string_view kTools = R"("notifications":{"toolsListChanged":true},)";

// The headers that mirror a listen request of version.
httplib::Headers Mirrored(std::string_view version = "2026-07-28") {
  // Callers pass the same version they give Listen, so the refused-version case sends "2025-06-18"
  // in both the header and _meta.
  return {{"MCP-Protocol-Version", std::string(version)}, {"Mcp-Method", "subscriptions/listen"}};
}

// Gives the full request an EventStream needs: it accepts both JSON and an event stream, and it
// asks for tool list changes, so the server can open a stream and acknowledge it.
httplib::Request ListenPost(std::string_view id) {
  httplib::Request req;
  req.method = "POST";
  req.path = "/mcp";
  req.headers = Mirrored();
  req.headers.emplace("Accept", kBothTypes);
  req.headers.emplace("Content-Type", "application/json");
  req.body = Listen(id, kTools);
  return req;
}

// Every case here fails before a stream opens, so a plain POST gets back a whole JSON-RPC error
// with the request's id and an HTTP status.
TEST(HttpListenTest, RefusedBeforeAStreamOpens) {
  TestServer server;
  McpHttpClient client(server.port());
  struct Case {
    const char* name;
    std::string body;
    std::string accept;
    httplib::Headers headers;
    int status;
    std::string answer;
  } cases[] = {
      {"no event stream accepted", Listen("1", kTools), "application/json", Mirrored(), 406,
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Not Acceptable: )"
       R"(subscriptions/listen answers with text/event-stream"}})"},
      {"a filter that is no object", Listen("2", R"("notifications":[],)"), kBothTypes, Mirrored(),
       400,
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Invalid params: )"
       R"(notifications must be an object"}})"},
      {"a handshake revision in _meta", Listen("3", kTools, "2025-06-18"), kBothTypes,
       Mirrored("2025-06-18"), 400,
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32022,"message":"Unsupported protocol )"
       R"(version","data":{"supported":["2026-07-28","2025-11-25","2025-06-18","2025-03-26",)"
       R"("2024-11-05"],"requested":"2025-06-18"}}})"},
  };
  // The second argument to Post is the headers and the third is the Accept value; the first case
  // gives only application/json, which the server refuses with 406.
  for (const Case& c : cases) {
    auto res = client.Post(c.body, c.headers, c.accept);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->body, c.answer) << c.name;
  }
}

// The tiny idle time and keep-alive make both events happen within the test, and the cap of one
// means a single open stream is enough to turn the next listen away with 503.
TEST(HttpListenTest, StreamsAreKeptAliveCappedAndEndedWhenIdle) {
  TestServer server({.session_idle = 1s, .max_sessions = 1, .listen_keep_alive = 20ms});
  auto first = std::make_unique<EventStream>(server.port(), ListenPost("1"));
  // The acknowledgement carries subscription id 1, the listen request's id, and "\n:\n" is an
  // event-stream comment line made of just a colon, the keep-alive.
  ASSERT_TRUE(first->WaitFor("/subscriptionId\":1}"));
  ASSERT_TRUE(first->WaitFor("\n:\n"));

  McpHttpClient client(server.port());
  auto refused = client.Post(Listen("2", kTools), Mirrored());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body,
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32001,"message":"Server busy: too many )"
            R"(subscriptions are open; try again later"}})");

  // A client that closes its stream makes room for another.
  first.reset();
  // The server may not have seen the first stream close yet, so the listen is retried up to 100
  // times, 20 ms apart, until it gets 200 instead of 503.
  std::unique_ptr<EventStream> second;
  for (int i = 0; i < 100; ++i) {
    second = std::make_unique<EventStream>(server.port(), ListenPost("3"));
    if (second->WaitForStatus() == 200) break;
    std::this_thread::sleep_for(20ms);
  }
  // This catches the case where all 100 tries were refused and the loop ran out.
  ASSERT_EQ(second->status(), 200);

  // Idle for the session idle time: ended with the listen request's answer.
  ASSERT_TRUE(second->WaitForEnd());
  // The ending answer reuses the request id 3 as the subscription id, and the "\n\n" closes the
  // event, so a partly written event would not match.
  EXPECT_NE(second->text().find(
                R"(data: {"jsonrpc":"2.0","id":3,"result":{"resultType":"complete","_meta":)"
                R"({"io.modelcontextprotocol/subscriptionId":3}}})"
                "\n\n"),
            std::string::npos)
      << second->text();
}

}  // namespace
}  // namespace korvel::httpd::testing
