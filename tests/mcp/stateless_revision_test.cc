// Protocol 2026-07-28 beside the handshake-based versions on one server:
// server/discover, requests that carry their version in _meta, the error for
// a version not spoken, and the results' resultType, cache hints and server
// info.
#include <gtest/gtest.h>

#include <sstream>

#include "mcp/server.h"

namespace korvel::mcp {
namespace {

// The _meta that every request of the 2026-07-28 revision carries here: the protocol version and
// an empty client capabilities object. The cases show that leaving out either key, or giving the
// version as a number, is answered with -32602.
constexpr const char* kMeta = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                              R"("io.modelcontextprotocol/clientCapabilities":{}})";
// The _meta tail the server appends to each stateless result. Its name and version match the
// "korvel-mcp" and "0.1.0" that Serve passes to the Server constructor.
constexpr const char* kServerInfo =
    R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":"korvel-mcp","version":"0.1.0"}})";

// Two tools: echo, which has a title, and loadToolset, which is marked as changing the tool list.
// The stateless cases expect loadToolset to be left out of tools/list and refused by tools/call,
// while the handshake-era client still sees it.
std::vector<ServerTool> Tools() {
  // Builds a handler that ignores its context and request and answers with the fixed text t,
  // captured by value so each handler keeps its own copy.
  auto text = [](std::string t) {
    return [t](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
      return ToolResult::Text(t);
    };
  };
  ServerTool load{{"loadToolset", "", R"({"type":"object"})"}, text("loaded"), false};
  // This flag is what keeps loadToolset out of the stateless tools/list and makes a stateless
  // tools/call on it answer "tool not found".
  load.changes_tool_list = true;
  return {{{"echo", "", R"({"type":"object"})", "Echo"}, text("hi"), false}, load};
}

// Runs a fresh server over the whole input until the stream ends and returns the output split at
// each newline, one JSON-RPC message per string. A failed Serve fails the calling test, but
// whatever was written is still returned.
std::vector<std::string> Serve(const std::string& input) {
  Server server("korvel-mcp", "0.1.0");
  server.SetTools(Tools());
  std::istringstream in(input);
  std::ostringstream out;
  EXPECT_TRUE(server.Serve(in, out));
  std::vector<std::string> lines;
  std::istringstream split(out.str());
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  return lines;
}

// Builds a request that carries kMeta. When given, params holds raw members that go before _meta
// inside the params object: Request(3, "tools/call", R"("name":"echo")") yields
// "params":{"name":"echo","_meta":{...}}.
std::string Request(int id, std::string_view method, std::string_view params = "") {
  std::string p = std::string(kMeta);
  if (!params.empty()) p = std::string(params) + "," + p;
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + std::string(method) +
         R"(","params":{)" + p + "}}";
}

TEST(StatelessRevision, AnswersWithoutInitialize) {
  // The supported versions, newest first; both server/discover and the unsupported-version error
  // report this list in full.
  const std::string versions =
      R"(["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"])";
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
  } cases[] = {
      {"discover", Request(1, "server/discover"),
       R"({"jsonrpc":"2.0","id":1,"result":{"supportedVersions":)" + versions +
           R"(,"capabilities":{"tools":{}},"resultType":"complete","ttlMs":10000,)"
           R"("cacheScope":"public",)" +
           kServerInfo + "}}"},
      {"discover without _meta", R"({"jsonrpc":"2.0","id":"p","method":"server/discover"})",
       R"({"jsonrpc":"2.0","id":"p","error":{"code":-32602,"message":"Invalid params: )"
       R"(params._meta is required, with io.modelcontextprotocol/protocolVersion and )"
       R"(io.modelcontextprotocol/clientCapabilities"}})"},
      {"_meta without the client's capabilities",
       R"({"jsonrpc":"2.0","id":8,"method":"tools/list","params":{"_meta":)"
       R"({"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"Invalid params: )"
       R"(params._meta has no io.modelcontextprotocol/clientCapabilities"}})"},
      {"a version that is no string",
       R"({"jsonrpc":"2.0","id":9,"method":"tools/list","params":{"_meta":)"
       R"({"io.modelcontextprotocol/protocolVersion":20260728,)"
       R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"Invalid params: )"
       R"(io.modelcontextprotocol/protocolVersion must be a string"}})"},
      {"tools/list without the tools that change the list", Request(2, "tools/list"),
       R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{"annotations":{},"inputSchema":)"
       R"({"type":"object"},"name":"echo","title":"Echo"}],"resultType":"complete",)"
       R"("ttlMs":10000,"cacheScope":"public",)" +
           std::string(kServerInfo) + "}}"},
      {"tools/call", Request(3, "tools/call", R"("name":"echo")"),
       R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"hi"}],)"
       R"("resultType":"complete",)" +
           std::string(kServerInfo) + "}}"},
      {"a tool that changes the list is not offered",
       Request(4, "tools/call", R"("name":"loadToolset")"),
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"tool 'loadToolset' not )"
       R"(found: tool not found"}})"},
      {"ping is not of this era", Request(5, "ping"),
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method ping not found"}})"},
      {"initialize is not of this era", Request(6, "initialize"),
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"Method initialize not found"}})"},
      {"a version not spoken",
       R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"_meta":)"
       R"({"io.modelcontextprotocol/protocolVersion":"2025-06-18",)"
       R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32022,"message":"Unsupported protocol )"
       R"(version","data":{"supported":)" +
           versions + R"(,"requested":"2025-06-18"}}})"},
  };
  // Each case runs on a server of its own with one request, so no handshake or earlier request can
  // affect the answer.
  for (const Case& c : cases) {
    std::vector<std::string> lines = Serve(c.request + "\n");
    // Exactly one line per request: an error or a result, with no notification beside it.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0], c.answer) << c.name;
  }
}

// A handshake-era client on the same server sees what it always saw, with
// the tools that change the list.
TEST(StatelessRevision, HandshakeEraUnchangedBeside) {
  // The initialize names 2025-06-18, which the stateless cases reject as "a version not spoken".
  // Request 2 still carries the 2026-07-28 _meta, and request 3 has no params at all.
  std::vector<std::string> lines = Serve(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
      "\n" +
      Request(2, "tools/list") + "\n" + R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})" + "\n");
  ASSERT_EQ(lines.size(), 3u);
  // The request that carries the stateless _meta is answered in the stateless style even after
  // initialize; only its resultType is checked.
  EXPECT_NE(lines[1].find(R"("resultType":"complete")"), std::string::npos);
  // The handshake-era answer has no resultType, cache hints or server info, and it lists
  // loadToolset after echo.
  EXPECT_EQ(lines[2],
            R"({"jsonrpc":"2.0","id":3,"result":{"tools":[{"annotations":{},"inputSchema":)"
            R"({"type":"object"},"name":"echo","title":"Echo"},{"annotations":{},"inputSchema":)"
            R"({"type":"object"},"name":"loadToolset"}]}})");
}

}  // namespace
}  // namespace korvel::mcp
