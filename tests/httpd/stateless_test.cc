// Protocol 2026-07-28 over HTTP: requests without a session, on the same
// /mcp endpoint, each answered on its own with the client's own id, each
// served on a session of its own that nothing else sees, and refused with
// the status and error that revision names when their headers do not mirror
// the body, their _meta is incomplete or their method is not of that era.
#include <gtest/gtest.h>

#include <thread>

#include "httpd/http_fixture.h"

namespace korvel::httpd::testing {
namespace {

constexpr std::string_view kMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{}})";

std::string Stateless(std::string_view id, std::string_view method, std::string_view params = "") {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":")" + std::string(method) +
         R"(","params":{)" + std::string(params) + (params.empty() ? "" : ",") +
         std::string(kMeta) + "}}";
}

// The headers a 2026-07-28 client sends with a request: the version, the
// method and, for a tool call, the tool's name.
httplib::Headers Mirrored(std::string_view method, std::string_view name = "") {
  httplib::Headers headers = {{"MCP-Protocol-Version", "2026-07-28"},
                              {"Mcp-Method", std::string(method)}};
  if (!name.empty()) headers.emplace("Mcp-Name", std::string(name));
  return headers;
}

TEST(HttpStatelessTest, RequestsWithoutASessionAreServedByTheStatelessRevision) {
  TestServer server;
  McpHttpClient client(server.port());
  auto discover = client.Post(Stateless("\"d\"", "server/discover"), Mirrored("server/discover"));
  ASSERT_TRUE(discover);
  EXPECT_EQ(discover->status, 200);
  EXPECT_FALSE(discover->has_header("Mcp-Session-Id"));
  EXPECT_TRUE(discover->body.starts_with(R"({"jsonrpc":"2.0","id":"d","result":{)"))
      << discover->body;
  EXPECT_NE(discover->body.find(R"("supportedVersions":["2026-07-28")"), std::string::npos);

  auto list = client.Post(Stateless("7", "tools/list"), Mirrored("tools/list"));
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->body.starts_with(R"({"jsonrpc":"2.0","id":7,"result":{"tools":[)"));
  EXPECT_EQ(list->body.find("loadToolset"), std::string::npos);
  EXPECT_NE(list->body.find(R"("ttlMs":10000,"cacheScope":"public")"), std::string::npos);

  // A name outside plain ASCII text comes in the Base64 sentinel form.
  auto call = client.Post(
      Stateless("9", "tools/call", R"("name":"searchOperations","arguments":{"query":"pets"})"),
      Mirrored("tools/call", "=?base64?c2VhcmNoT3BlcmF0aW9ucw==?="));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  EXPECT_TRUE(call->body.starts_with(R"({"jsonrpc":"2.0","id":9,"result":{"content":)"))
      << call->body;
}

// Every refusal carries the request's id, with the status the revision
// names for it: 400 for headers that do not mirror the body (-32020), an
// incomplete _meta (-32602) and a version not spoken (-32022, with the
// versions that are); 404 for a method this revision does not have.
TEST(HttpStatelessTest, RequestsTheRevisionRefusesGetItsStatusAndTheirId) {
  TestServer server;
  McpHttpClient client(server.port());
  const std::string list = Stateless("3", "tools/list");
  const std::string call = Stateless("3", "tools/call", R"("name":"searchOperations")");
  struct Case {
    const char* name;
    std::string body;
    httplib::Headers headers;
    int status;
    std::string error;  // code and message
  } cases[] = {
      {"no version header",
       list,
       {{"Mcp-Method", "tools/list"}},
       400,
       R"(-32020,"message":"Header mismatch: MCP-Protocol-Version header is missing")"},
      {"version header and _meta disagree",
       list,
       {{"MCP-Protocol-Version", "2025-06-18"}, {"Mcp-Method", "tools/list"}},
       400,
       R"(-32020,"message":"Header mismatch: MCP-Protocol-Version header value '2025-06-18' )"
       R"(does not match body value '2026-07-28'")"},
      {"no Mcp-Method",
       list,
       {{"MCP-Protocol-Version", "2026-07-28"}},
       400,
       R"(-32020,"message":"Header mismatch: Mcp-Method header is missing")"},
      {"Mcp-Method of another case", list, Mirrored("TOOLS/LIST"), 400,
       R"(-32020,"message":"Header mismatch: Mcp-Method header value 'TOOLS/LIST' does not )"
       R"(match body value 'tools/list'")"},
      {"no Mcp-Name on a tool call", call, Mirrored("tools/call"), 400,
       R"(-32020,"message":"Header mismatch: Mcp-Name header is missing")"},
      {"Mcp-Name of another tool", call, Mirrored("tools/call", "callOperation"), 400,
       R"(-32020,"message":"Header mismatch: Mcp-Name header value 'callOperation' does not )"
       R"(match body value 'searchOperations'")"},
      {"Mcp-Name sentinel that is no Base64", call, Mirrored("tools/call", "=?base64?%%?="), 400,
       R"(-32020,"message":"Header mismatch: Mcp-Name header value is not valid Base64 between )"
       R"(=?base64? and ?=")"},
      {"no _meta", R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{}})",
       Mirrored("tools/list"), 400,
       R"(-32602,"message":"Invalid params: params._meta is required, with )"
       R"(io.modelcontextprotocol/protocolVersion and io.modelcontextprotocol/clientCapabilities")"},
      {"_meta without its version",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"_meta":{)"
       R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
       Mirrored("tools/list"), 400,
       R"(-32602,"message":"Invalid params: params._meta has no )"
       R"(io.modelcontextprotocol/protocolVersion")"},
      {"a version not spoken",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"_meta":{)"
       R"("io.modelcontextprotocol/protocolVersion":"v9","io.modelcontextprotocol/)"
       R"(clientCapabilities":{}}}})",
       {{"MCP-Protocol-Version", "v9"}, {"Mcp-Method", "tools/list"}},
       400,
       R"(-32022,"message":"Unsupported protocol version","data":{"supported":["2026-07-28",)"
       R"("2025-11-25","2025-06-18","2025-03-26","2024-11-05"],"requested":"v9"})"},
      {"initialize", Stateless("3", "initialize"), Mirrored("initialize"), 404,
       R"(-32601,"message":"Method initialize not found")"},
      {"ping", Stateless("3", "ping"), Mirrored("ping"), 404,
       R"(-32601,"message":"Method ping not found")"},
      {"a method no revision has", Stateless("3", "unknown/method"), Mirrored("unknown/method"),
       404, R"(-32601,"message":"Method unknown/method not found")"},
  };
  for (const Case& c : cases) {
    auto res = client.Post(c.body, c.headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->body, R"({"jsonrpc":"2.0","id":3,"error":{"code":)" + c.error + "}}") << c.name;
  }
  // Nor has it a stream to open with GET or a session to end with DELETE.
  httplib::Client http("127.0.0.1", server.port());
  const httplib::Headers version = {{"MCP-Protocol-Version", "2026-07-28"}};
  auto get = http.Get("/mcp", version);
  auto del = http.Delete("/mcp", version);
  ASSERT_TRUE(get && del);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(del->status, 405);
  EXPECT_EQ(get->get_header_value("Allow"), "POST");
}

// Clients without a session never get each other's answers, even when they
// use the same ids.
TEST(HttpStatelessTest, TheSameIdFromManyClientsStaysApart) {
  TestServer server;
  constexpr int kClients = 8;
  std::vector<std::string> bodies(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      McpHttpClient client(server.port());
      auto res = client.Post(Stateless("1", "tools/call",
                                       R"("name":"describeOperation","arguments":{"name":"op)" +
                                           std::to_string(i) + R"("})"),
                             Mirrored("tools/call", "describeOperation"));
      if (res) bodies[i] = res->body;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_TRUE(bodies[i].starts_with(R"({"jsonrpc":"2.0","id":1,"result":)")) << bodies[i];
    EXPECT_NE(bodies[i].find("op" + std::to_string(i)), std::string::npos) << bodies[i];
  }
}

// The tools a stateless request sees, by name.
std::string ListedNames(McpHttpClient& client) {
  auto list = client.Post(Stateless("\"l\"", "tools/list"), Mirrored("tools/list"));
  if (!list) return "no answer";
  std::string names;
  const boost::json::value answer = boost::json::parse(list->body);
  for (const auto& tool : answer.at("result").at("tools").as_array()) {
    names += std::string(tool.at("name").as_string()) + " ";
  }
  return names;
}

std::string Call(std::string_view id, std::string_view tool, std::string_view args) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"method":"tools/call","params":{"name":")" + std::string(tool) + R"(","arguments":)" +
         std::string(args) + "}}";
}

// A request whose header names 2026-07-28 without the _meta that revision's
// requests carry, or whose header and _meta disagree, is refused: never
// served as another revision, so a loadToolset sent that way loads nothing
// for anyone, whether it comes before or after other clients' requests.
TEST(HttpStatelessTest, AHeaderWithoutItsMetaIsRefusedAndChangesNothing) {
  TestServer server;
  McpHttpClient client(server.port());
  const std::string meta_tools = "callOperation describeOperation searchOperations ";
  EXPECT_EQ(ListedNames(client), meta_tools);
  struct Case {
    const char* name;
    std::string body;
    httplib::Headers headers;
    std::string error;
  } cases[] = {
      {"2026-07-28 header, no _meta", Call("5", "loadToolset", R"({"operations":["getPet"]})"),
       Mirrored("tools/call", "loadToolset"),
       R"(-32602,"message":"Invalid params: params._meta is required, with )"
       R"(io.modelcontextprotocol/protocolVersion and io.modelcontextprotocol/clientCapabilities")"},
      {"2025-06-18 header, 2026-07-28 _meta",
       Stateless("5", "tools/call", R"("name":"callOperation","arguments":{"name":"listPets"})"),
       {{"MCP-Protocol-Version", "2025-06-18"}},
       R"(-32020,"message":"Header mismatch: MCP-Protocol-Version header value '2025-06-18' )"
       R"(does not match body value '2026-07-28'")"},
  };
  for (const Case& c : cases) {
    auto res = client.Post(c.body, c.headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 400) << c.name;
    EXPECT_EQ(res->body, R"({"jsonrpc":"2.0","id":5,"error":{"code":)" + c.error + "}}") << c.name;
  }
  EXPECT_EQ(ListedNames(client), meta_tools);
  EXPECT_TRUE(server.upstream().requests().empty());

  // A session of 2025-06-18 loads for itself alone.
  McpHttpClient session(server.port());
  ASSERT_FALSE(session.Initialize().empty());
  auto loaded = session.Post(Call("6", "loadToolset", R"({"operations":["getPet"]})"));
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded->body.find("Loaded 1 operation(s)"), std::string::npos) << loaded->body;
  EXPECT_EQ(ListedNames(client), meta_tools);
}

// The help a failed call carries grows with one caller's repeated failures,
// never with another's: each request without a session starts afresh.
TEST(HttpStatelessTest, FailureHelpIsNotSharedBetweenCallers) {
  TestServer server;
  McpHttpClient client(server.port());
  std::string first;
  for (int i = 0; i < 3; ++i) {
    auto res = client.Post(
        Stateless("1", "tools/call", R"("name":"callOperation","arguments":{"name":"getPet"})"),
        Mirrored("tools/call", "callOperation"));
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find(R"("isError":true)"), std::string::npos) << res->body;
    if (i == 0) first = res->body;
    EXPECT_EQ(res->body, first) << i;
  }
}

}  // namespace
}  // namespace korvel::httpd::testing
