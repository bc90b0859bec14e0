// The protocol layer as the built korvel-mcp speaks it on its real standard
// input and output, and how the process ends. The upstream is unreachable
// (nothing listens on the loopback discard port), so no operations exist.
#include <gtest/gtest.h>
#include <signal.h>

#include "mcp/test_streams.h"
#include "test_util/subprocess.h"
#include "version.h"

namespace korvel::mcp {
namespace {

using testing::Subprocess;

// Points the upstream URL at the loopback port. Each test asserts the returned pointer before
// using it.
std::unique_ptr<Subprocess> StartServer() {
  Subprocess::Options opts;
  opts.env["KORVEL_API_URL"] = "http://127.0.0.1:9";
  return Subprocess::Start(KORVEL_MCP_BINARY, opts);
}

// The process is given no request at all. Its stderr is attached to the failure message, so an
// unexpected exit status shows why it happened.
TEST(McpBinary, StdinClosedAtOnceExitsZeroWithNothingOnStdout) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  server->CloseStdin();
  EXPECT_EQ(server->Wait(), 0) << server->Stderr();
  EXPECT_EQ(server->PendingStdout(), "");
}

// Each signal gets a fresh process. The ping answer proves the serving loop is running before the
// signal arrives. Status 1 and the " serve: context canceled" line on stderr show that the signal
// cancelled serving.
TEST(McpBinary, TermOrIntSignalEndsServingWithStatusOne) {
  for (int sig : {SIGTERM, SIGINT}) {
    auto server = StartServer();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->WriteLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
    ASSERT_EQ(server->ReadLine(), R"({"jsonrpc":"2.0","id":1,"result":{}})");  // serving
    ASSERT_TRUE(server->Signal(sig));
    EXPECT_EQ(server->Wait(), 1) << sig;
    // The search includes the leading space and the trailing newline. The message must therefore
    // appear as the whole end of a stderr line, not inside a longer one.
    EXPECT_NE(server->Stderr().find(" serve: context canceled\n"), std::string::npos)
        << server->Stderr();
  }
}

// Requests go in one at a time over one process. Each answer is read before the next request is
// written, so answers are matched to requests by their position.
TEST(McpBinary, RawProtocolSession) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  // The client asks for "1999-01-01" and the server answers with "2025-06-18". The version comes
  // from kVersion, so the expected line follows the build.
  const std::string initialized =
      R"({"jsonrpc":"2.0","id":6,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{"listChanged":true}},"serverInfo":{"name":"korvel-mcp","version":")" +
      std::string(kVersion) + R"("}}})";
  // A null answer marks a notification, and no line is read for it. Both parse failures get id
  // null and code -32700, but their messages differ. The string id "p" comes back as a string.
  // tools/call for getPet fails with -32602 because no operations were loaded.
  struct Exchange {
    const char* request;
    const char* answer;
  } session[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"[1]",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Failed to parse message"}})"},
      {R"({"jsonrpc":"1.0","id":2,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"Invalid JSON-RPC version"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method resources/list not found"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"prompts/list"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method prompts/list not found"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"logging/setLevel","params":{"level":"info"}})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method logging/setLevel not found"}})"},
      {R"({"jsonrpc":"2.0","id":"p","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"p","result":{}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{"protocolVersion":"1999-01-01","capabilities":{}}})",
       initialized.c_str()},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", nullptr},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"cursor":"not base64"}})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"invalid cursor"}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"getPet","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"tool 'getPet' not found: tool not found"}})"},
  };
  // If the server answered the notification, the stray line would be read in place of the answer
  // to id 7, and that comparison would fail.
  for (const Exchange& e : session) {
    ASSERT_TRUE(server->WriteLine(e.request)) << e.request;
    if (e.answer) {
      EXPECT_EQ(server->ReadLine(), e.answer) << e.request;
    }
  }

  // The meta-tools in byte order, and a cursor continuing after the second.
  ASSERT_TRUE(server->WriteLine(
      R"({"jsonrpc":"2.0","id":9,"method":"tools/list","params":{"cursor":"ZGVzY3JpYmVPcGVyYXRpb24="}})"));
  // The optional is asserted before it is dereferenced, so a missing line ends the test instead of
  // crashing it.
  std::optional<std::string> list = server->ReadLine();
  ASSERT_TRUE(list);
  boost::json::value answer = testing::ParseLine(*list);
  std::vector<std::string> names;
  // Names are collected in the order the server lists them, so the expectation below also checks
  // their order.
  for (const auto& tool : answer.at("result").at("tools").as_array()) {
    names.emplace_back(tool.at("name").as_string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"loadToolset", "searchOperations", "unloadToolset"}));

  // A last line without "\n" is dropped; closing stdin ends the process.
  ASSERT_TRUE(server->Write(R"({"jsonrpc":"2.0","id":10,"method":"ping"})"));
  server->CloseStdin();
  EXPECT_EQ(server->Wait(), 0) << server->Stderr();
  // Nothing is left unread, which proves that the unterminated ping with id 10 was never answered.
  EXPECT_EQ(server->PendingStdout(), "");
}

}  // namespace
}  // namespace korvel::mcp
