// subscriptions/listen through the built binary, over standard
// input/output and over HTTP at once: when the description read again
// changes what a pinned tool says, each listener that asked for tool list
// changes gets one notice with its own subscription id, one that did not
// gets none, and every listener is ended with its request's answer when
// serving ends.
#include <gtest/gtest.h>
#include <signal.h>

#include "httpd/http_fixture.h"
#include "test_util/fake_upstream.h"
#include "test_util/subprocess.h"

namespace korvel::httpd::testing {
namespace {

using korvel::testing::FakeUpstream;
using korvel::testing::Subprocess;

std::string Document(std::string_view summary) {
  return R"({"openapi":"3.0.0","info":{"title":"Pets","version":"1"},"paths":{"/pets":{"get":)"
         R"({"operationId":"listPets","tags":["pets"],"summary":")" +
         std::string(summary) + R"("}}}})";
}

std::string Listen(std::string_view id, std::string_view filter) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"method":"subscriptions/listen","params":{"_meta":{)"
         R"("io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
         R"("io.modelcontextprotocol/clientCapabilities":{}},"notifications":)" +
         std::string(filter) + "}}";
}

httplib::Request ListenPost(std::string_view id, std::string_view filter) {
  httplib::Request req;
  req.method = "POST";
  req.path = "/mcp";
  req.headers = {{"Accept", kBothTypes},
                 {"Content-Type", "application/json"},
                 {"MCP-Protocol-Version", "2026-07-28"},
                 {"Mcp-Method", "subscriptions/listen"}};
  req.body = Listen(id, filter);
  return req;
}

std::string Ack(std::string_view id, std::string_view honoured) {
  return R"({"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged","params":)"
         R"({"_meta":{"io.modelcontextprotocol/subscriptionId":)" +
         std::string(id) + R"(},"notifications":)" + std::string(honoured) + "}}";
}
std::string Notice(std::string_view id) {
  return R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed","params":{"_meta":)"
         R"({"io.modelcontextprotocol/subscriptionId":)" +
         std::string(id) + "}}}";
}
std::string End(std::string_view id) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"result":{"resultType":"complete","_meta":{"io.modelcontextprotocol/subscriptionId":)" +
         std::string(id) + "}}}";
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(ListenBinaryTest, AChangedDescriptionIsToldOnceToTheListenersThatAsked) {
  FakeUpstream up;
  up.SetDocument(Document("Lists pets."));
  const Subprocess::Options opts{
      .env = {{"KORVEL_API_URL", up.url()}, {"KORVEL_TOOLS", "listPets"}}};
  auto stdio = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  ASSERT_TRUE(stdio);
  // It answers while it reads the description the first time: listening
  // only once that read is in leaves the change below the only one.
  ASSERT_TRUE(stdio->WaitForStderr("; loaded ")) << stdio->Stderr();
  uint16_t port = 0;
  auto http = korvel::testing::StartServingHttp(KORVEL_MCP_BINARY, opts, port);
  ASSERT_TRUE(http);

  const std::string tools = R"({"toolsListChanged":true})";
  stdio->WriteLine(Listen("1", tools));
  stdio->WriteLine(Listen(R"("quiet")", "{}"));
  EXPECT_EQ(stdio->ReadLine(), Ack("1", tools));
  EXPECT_EQ(stdio->ReadLine(), Ack(R"("quiet")", "{}"));
  EventStream asked(port, ListenPost(R"("h")", tools));
  EventStream quiet(port, ListenPost("2", R"({"promptsListChanged":true})"));
  ASSERT_TRUE(asked.WaitFor(Ack(R"("h")", tools))) << asked.text();
  ASSERT_TRUE(quiet.WaitFor(Ack("2", "{}"))) << quiet.text();

  // The description is read again every 10 s.
  up.SetDocument(Document("Lists every pet."));
  auto notice = stdio->ReadLine(std::chrono::seconds(25));
  EXPECT_EQ(notice, Notice("1")) << stdio->Stderr();
  ASSERT_TRUE(asked.WaitFor(Notice(R"("h")"))) << asked.text();
  // Nothing more follows: the next line is the answer to a ping.
  stdio->WriteLine(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
  EXPECT_EQ(stdio->ReadLine(), R"({"jsonrpc":"2.0","id":9,"result":{}})");
  EXPECT_EQ(Count(asked.text(), "notifications/tools/list_changed"), 1u) << asked.text();
  EXPECT_EQ(Count(quiet.text(), "notifications/tools/list_changed"), 0u) << quiet.text();

  // The end of the input ends the listeners of standard input/output with
  // their requests' answers, a shutdown those of HTTP.
  stdio->CloseStdin();
  // On standard input/output each answer is followed by the cancellation
  // of its request.
  std::vector<std::string> ends;
  for (int i = 0; i < 4; ++i) ends.push_back(stdio->ReadLine().value_or(""));
  for (const char* id : {"1", R"("quiet")"}) {
    auto end = std::ranges::find(ends, End(id));
    ASSERT_NE(end, ends.end()) << id;
    ASSERT_NE(end + 1, ends.end()) << id;
    EXPECT_NE(end[1].find(R"("method":"notifications/cancelled")"), std::string::npos) << end[1];
    EXPECT_NE(end[1].find(R"("requestId":)" + std::string(id) + "}"), std::string::npos) << end[1];
  }
  EXPECT_EQ(stdio->Wait(), 0);
  http->Signal(SIGTERM);
  ASSERT_TRUE(asked.WaitForEnd());
  ASSERT_TRUE(quiet.WaitForEnd());
  EXPECT_NE(asked.text().find("data: " + End(R"("h")") + "\n"), std::string::npos) << asked.text();
  EXPECT_NE(quiet.text().find("data: " + End("2") + "\n"), std::string::npos) << quiet.text();
  EXPECT_EQ(http->Wait(), 1);
}

}  // namespace
}  // namespace korvel::httpd::testing
