// The Streamable HTTP rules of /mcp, driven over loopback: session ids,
// JSON and event-stream answers, 202s, the GET stream, DELETE and the
// protocol version header.
#include <gtest/gtest.h>

#include "httpd/http_fixture.h"

namespace korvel::httpd::testing {
namespace {

constexpr char kPing[] = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";

// Each test gets its own server; client_ is declared after server_, so it is constructed after it
// and server_.port() is already valid.
class EndpointTest : public ::testing::Test {
 protected:
  TestServer server_;
  McpHttpClient client_{server_.port()};
};

// The id is 32 characters, and a second client's initialize must get a different one, so ids are
// not fixed or reused.
TEST_F(EndpointTest, InitializeIssuesARandomSessionId) {
  auto res = client_.Post(kInitialize);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body, R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18",)"
                       R"("capabilities":{"tools":{"listChanged":true}},)"
                       R"("serverInfo":{"name":"korvel-mcp","version":"0.1.0"}}})");
  std::string id = res->get_header_value("Mcp-Session-Id");
  EXPECT_EQ(id.size(), 32u);
  McpHttpClient other(server_.port());
  EXPECT_NE(other.Initialize(), id);
}

// A client accepting both types gets plain JSON; only an event-stream-only Accept gets the answer
// as one message event, with event id 1-1. An Accept naming neither type gets 406.
TEST_F(EndpointTest, AnswersAsJsonOrAsAnEventStreamAsAccepted) {
  client_.Initialize();
  struct Case {
    std::string accept;
    std::string content_type;
    std::string body;
  } cases[] = {
      {kBothTypes, "application/json", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {"application/json", "application/json", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {"text/event-stream", "text/event-stream",
       "event: message\nid: 1-1\ndata: {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n\n"},
  };
  for (const Case& c : cases) {
    auto res = client_.Post(kPing, {}, c.accept);
    ASSERT_TRUE(res) << c.accept;
    EXPECT_EQ(res->status, 200) << c.accept;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type) << c.accept;
    EXPECT_EQ(res->body, c.body) << c.accept;
  }
  auto refused = client_.Post(kPing, {}, "text/html");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 406);
}

// A notification and a client's response to a server request (id "s1" with a result) carry nothing
// to answer, so each gets 202 with an empty body.
TEST_F(EndpointTest, NotificationsAndResponsesGet202) {
  client_.Initialize();
  for (const char* body : {R"({"jsonrpc":"2.0","method":"notifications/cancelled",)"
                           R"("params":{"requestId":3}})",
                           R"({"jsonrpc":"2.0","id":"s1","result":{}})"}) {
    auto res = client_.Post(body);
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, 202) << body;
    EXPECT_EQ(res->body, "") << body;
  }
}

// Only unparsable JSON gets HTTP 400, with id null; an unknown method (-32601) or unknown tool
// (-32602) is still HTTP 200, with the error in the JSON-RPC body under the request's id.
TEST_F(EndpointTest, ProtocolErrorsKeepTheirCodesAndTexts) {
  client_.Initialize();
  struct Case {
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"{not json", 400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})", 200,
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method resources/list not found"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"nope"}})", 200,
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"tool 'nope' not found: tool not found"}})"},
  };
  for (const Case& c : cases) {
    auto res = client_.Post(c.body);
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, c.status) << c.body;
    EXPECT_EQ(res->body, c.answer) << c.body;
  }
}

// Without Initialize, a request with no session id is a 400, while a well-formed id the server
// never issued is a 404.
TEST_F(EndpointTest, SessionIdIsRequiredAfterInitializeAndUnknownOnes404) {
  auto missing = client_.Post(kPing);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  client_.set_session_id("0123456789abcdef0123456789abcdef");
  auto unknown = client_.Post(kPing);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

// DELETE answers 200 and closes the session's open GET stream; afterwards the id is unknown, so
// both a POST and a second DELETE get 404.
TEST_F(EndpointTest, DeleteEndsTheSessionAndItsStream) {
  std::string id = client_.Initialize();
  EventStream stream(server_.port(), id);
  ASSERT_EQ(stream.WaitForStatus(), 200);
  auto deleted = client_.http().Delete("/mcp", {{"Mcp-Session-Id", id}});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200);
  EXPECT_TRUE(stream.WaitForEnd());
  auto after = client_.Post(kPing);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 404);
  auto again = client_.http().Delete("/mcp", {{"Mcp-Session-Id", id}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 404);
}

// Only the first 42 characters of the loadToolset answer are compared. The list_changed
// notification arrives on the GET stream with event id 0-1, and a second GET for the same session
// gets 409.
TEST_F(EndpointTest, GetStreamCarriesListChangedAfterLoadToolset) {
  std::string id = client_.Initialize();
  EventStream stream(server_.port(), id);
  ASSERT_EQ(stream.WaitForStatus(), 200);
  EXPECT_EQ(client_.CallText("loadToolset", R"({"categories":["orders"]})").substr(0, 42),
            "Loaded 1 operation(s) as native tools: lis");
  EXPECT_TRUE(
      stream.WaitFor("event: message\nid: 0-1\ndata: "
                     "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}"
                     "\n\n"));
  // One stream per session.
  auto second =
      client_.http().Get("/mcp", {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", id}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 409);
}

// Each of the three listed versions is accepted in the header; a version outside them gets 400.
TEST_F(EndpointTest, ProtocolVersionHeaderIsChecked) {
  client_.Initialize();
  for (const char* version : {"2025-03-26", "2025-06-18", "2025-11-25"}) {
    auto res = client_.Post(kPing, {{"MCP-Protocol-Version", version}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << version;
  }
  auto bad = client_.Post(kPing, {{"MCP-Protocol-Version", "1999-01-01"}});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

// Only /mcp is served (other paths 404), and on it PUT is not an allowed method (405).
TEST_F(EndpointTest, OtherPathsAndMethodsAreRefused) {
  auto other = client_.http().Post("/elsewhere", kInitialize, "application/json");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  auto put = client_.http().Put("/mcp", kInitialize, "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);
}

}  // namespace
}  // namespace korvel::httpd::testing

namespace korvel::httpd::testing {
namespace {

// The gate holds the upstream request, so the session is deleted while the call is still waiting
// on it; the call must then be answered 404 rather than with a result.
TEST(EndpointEndTest, ACallStillRunningWhenItsSessionEndsGets404) {
  TestServer server;
  auto gate = UpstreamGate::On(server.upstream());
  McpHttpClient client(server.port());
  const std::string id = client.Initialize();
  int status = 0;
  std::thread call([&] {
    auto answer = client.Post(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":)"
                              R"({"name":"callOperation","arguments":{"name":"listPets"}}})");
    status = answer ? answer->status : -1;
  });
  const bool reached = gate->WaitArrived();
  McpHttpClient other(server.port());
  // The Delete result is true when any response arrived; its status is not checked here.
  EXPECT_TRUE(reached && other.http().Delete("/mcp", {{"Mcp-Session-Id", id}}));
  if (!reached) gate->Release();  // let the call end so that it can be joined
  call.join();
  // Released only after the join: the call has already been answered 404, and this lets the held
  // upstream request finish.
  gate->Release();
  EXPECT_EQ(status, 404);
}

}  // namespace
}  // namespace korvel::httpd::testing
