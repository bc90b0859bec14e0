// The built binary over real pipes: what an MCP client sees of the protocol
// layer, the meta-tool catalogue, and how the process ends.
#include <signal.h>

#include "app/e2e_helpers.h"
#include "version.h"

namespace korvel::testing {
namespace {

using boost::json::value;

// Closing stdin before sending anything must end the server with status 0 and no JSON-RPC output
// at all. Its start-up attempt at the closed address is still logged.
TEST(ProtocolE2E, EndOfInputAtOnceExitsZeroWithNothingOnStdout) {
  auto p = StartServer(kClosedURL);
  ASSERT_TRUE(p);
  p->CloseStdin();
  // The 15 s bound makes a server that ignores end of input fail the test instead of stalling it.
  EXPECT_EQ(p->Wait(std::chrono::seconds(15)), 0);
  EXPECT_EQ(p->PendingStdout(), "");
  // Two checks: no leftover partial output, and no complete line arriving within 10 ms.
  EXPECT_FALSE(p->ReadLine(std::chrono::milliseconds(10)));
  EXPECT_NE(p->Stderr().find("korvel-server not reachable at http://127.0.0.1:9 ("),
            std::string::npos)
      << p->Stderr();
  // The two halves of the message are matched separately because the text in the parentheses is
  // the connection failure's reason, which is not fixed.
  EXPECT_NE(p->Stderr().find("); will keep retrying every 10s\n"), std::string::npos);
}

// Each case sends one raw line on the same process and checks the error code. An empty message
// skips the wording check, as for the malformed cursor, whose text is not pinned.
TEST(ProtocolE2E, ErrorCodesAndMessages) {
  auto p = StartServer(kClosedURL);
  ASSERT_TRUE(p);
  struct Case {
    std::string line;
    int code;
    std::string message;
  } cases[] = {
      {"this is not json", -32700, "Parse error"},
      {"[1,2]", -32700, "Failed to parse message"},
      {"42", -32700, "Failed to parse message"},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", -32600, "Invalid JSON-RPC version"},
      {R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})", -32601,
       "Method resources/list not found"},
      {R"({"jsonrpc":"2.0","id":3,"method":"prompts/list"})", -32601,
       "Method prompts/list not found"},
      {R"({"jsonrpc":"2.0","id":4,"method":"logging/setLevel","params":{"level":"info"}})", -32601,
       "Method logging/setLevel not found"},
      {R"({"jsonrpc":"2.0","id":5,"method":"no/such"})", -32601, "Method no/such not found"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":{"cursor":"%%%"}})", -32602, ""},
      {R"({"jsonrpc":"2.0","id":"seven","method":"tools/call","params":{"name":"nope","arguments":{}}})",
       -32602, "tool 'nope' not found: tool not found"},
  };
  for (const auto& c : cases) {
    value r = Request(*p, c.line);
    ASSERT_TRUE(r.is_object()) << c.line;
    // if_contains gives null when the reply carries a result instead of an error, so the ASSERT
    // stops the loop and prints the whole reply.
    const auto* err = r.as_object().if_contains("error");
    ASSERT_TRUE(err) << c.line << " -> " << boost::json::serialize(r);
    EXPECT_EQ(err->at("code").to_number<int>(), c.code) << c.line;
    if (!c.message.empty()) {
      EXPECT_EQ(err->at("message").as_string(), c.message) << c.line;
    }
  }
  // A ping after every malformed line shows that none of them broke the session: the result is an
  // empty object and the numeric id comes back as sent.
  value pong = Request(*p, R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
  EXPECT_EQ(boost::json::serialize(pong.at("result")), "{}");
  EXPECT_EQ(pong.at("id").to_number<int>(), 8);
}

// Known protocol versions are echoed back. The unknown 1999-01-01 gets 2025-06-18, and a missing
// protocolVersion gets 2025-03-26.
TEST(ProtocolE2E, InitializeNegotiatesTheVersion) {
  struct Case {
    std::string params;
    std::string want;
  } cases[] = {
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"1999-01-01"})", "2025-06-18"},
      {R"({})", "2025-03-26"},
  };
  // One process answers all five initialize requests in turn with ids 1 to 5, so a repeated
  // initialize is accepted rather than refused.
  auto p = StartServer(kClosedURL);
  ASSERT_TRUE(p);
  int id = 0;
  for (const auto& c : cases) {
    value r = Request(*p, R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                              R"(,"method":"initialize","params":)" + c.params + "}");
    const auto& result = r.at("result");
    EXPECT_EQ(result.at("protocolVersion").as_string(), c.want) << c.params;
    // The serialized form is compared, quotes included, so the name must be a JSON string and not
    // merely text that prints the same.
    EXPECT_EQ(boost::json::serialize(result.at("serverInfo").at("name")), "\"korvel-mcp\"");
    EXPECT_EQ(result.at("serverInfo").at("version").as_string(), kVersion);
    // The capabilities hold only tools with listChanged. Resources, prompts and logging are
    // absent, matching the -32601 answers in ErrorCodesAndMessages.
    EXPECT_EQ(boost::json::serialize(result.at("capabilities")),
              R"({"tools":{"listChanged":true}})");
    EXPECT_FALSE(result.as_object().contains("instructions"));
  }
}

// Each row is name, description and exact input schema of one meta-tool, in the order tools/list
// must return them. Schemas are compared as raw text, so member order and spelling both matter.
const char* const kCatalogue[][3] = {
    {"callOperation",
     "Run a korvel operation by name. Put the operation's parameters in \"arguments\" (path, "
     "query, "
     "and body fields together, by name). Argument types are coerced to the operation's schema. If "
     "a "
     "call fails, the error includes progressively more help; you can also call describeOperation "
     "for "
     "the full schema. Large results are shortened and end with a note on what was left out and "
     "how to page; give \"fields\" (dotted paths such as owner.login) to get only the fields you "
     "need.",
     R"J({"type":"object","required":["name"],"properties":{"name":{"type":"string","description":"operation name, e.g. from searchOperations"},"arguments":{"type":"object","description":"the operation's parameters, by name","additionalProperties":true},"fields":{"type":"array","items":{"type":"string"},"description":"keep only these fields of the result, as dotted paths (name, owner.login); when the result is a list, or an object wrapping one (items, data, ...), they apply to each item"}}})J"},
    {"describeOperation",
     "Show one operation's arguments. detail=\"signature\" (default) gives a compact typed "
     "argument "
     "list; detail=\"full\" gives the complete JSON schema and an example.",
     R"J({"type":"object","required":["name"],"properties":{"name":{"type":"string","description":"operation name, e.g. from searchOperations"},"detail":{"type":"string","enum":["signature","full"],"description":"level of detail (default signature)"}}})J"},
    {"loadToolset",
     "Promote operations to native MCP tools so they appear in your tool list with full typed "
     "schemas and can be called directly (instead of via callOperation). Select whole categories "
     "and/or individual operations. Loading adds schemas to context, so load only what you need "
     "and "
     "call unloadToolset when done.",
     R"J({"type":"object","properties":{"categories":{"type":"array","items":{"type":"string"},"description":"categories to load (see searchOperations)"},"operations":{"type":"array","items":{"type":"string"},"description":"individual operation names to load"}}})J"},
    {"searchOperations",
     "Discover korvel operations without loading their schemas. With no arguments, lists the "
     "categories. With a category, lists that category's operations. With a query, lists "
     "operations "
     "whose name or summary matches. Then use describeOperation for an operation's arguments and "
     "callOperation to run it.",
     R"J({"type":"object","properties":{"query":{"type":"string","description":"keyword matched against operation names and summaries"},"category":{"type":"string","description":"restrict results to one category"},"page":{"type":"integer","minimum":1,"description":"page of a long answer, from 1 (default 1)"}}})J"},
    {"unloadToolset",
     "Remove previously loaded native tools, reverting those operations to callOperation-only. "
     "Select categories and/or operations, or set \"all\" to unload everything.",
     R"J({"type":"object","properties":{"categories":{"type":"array","items":{"type":"string"},"description":"categories to unload"},"operations":{"type":"array","items":{"type":"string"},"description":"individual operation names to unload"},"all":{"type":"boolean","description":"unload every currently loaded operation"}}})J"},
};

// The annotations and title of each row of kCatalogue, for a client of
// 2025-06-18.
constexpr const char* kHints[5][2] = {
    {R"({"destructiveHint":true,"openWorldHint":true,"readOnlyHint":false})", "Call an operation"},
    {R"({"openWorldHint":false,"readOnlyHint":true})", "Describe an operation"},
    {R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":false})",
     "Load operations as tools"},
    {R"({"openWorldHint":false,"readOnlyHint":true})", "Search operations"},
    {R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":false})",
     "Unload tools"},
};

// The raw text of one member of the line, as written (member order kept).
std::string RawMember(const value& v) {
  // With sort_keys off, members keep the order in which the binary wrote them, so comparing
  // against kCatalogue and kHints also checks that order.
  return *json::Write(v, {.sort_keys = false, .escape_html = false});
}

// Without a cursor, all five meta-tools come back on a single page.
TEST(ProtocolE2E, ToolsListIsTheSortedCatalogueAndPagesByCursor) {
  auto p = StartServer(kClosedURL);
  ASSERT_TRUE(p);
  Initialize(*p);
  value r = Request(*p, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  const auto& tools = r.at("result").at("tools").as_array();
  ASSERT_EQ(tools.size(), 5u) << boost::json::serialize(r);
  // The replies are compared row by row against kCatalogue and kHints, so a change of order in the
  // binary fails on name first.
  for (size_t i = 0; i < 5; ++i) {
    const auto& t = tools[i].as_object();
    EXPECT_EQ(t.at("name").as_string(), kCatalogue[i][0]);
    EXPECT_EQ(t.at("description").as_string(), kCatalogue[i][1]);
    EXPECT_EQ(RawMember(t.at("inputSchema")), kCatalogue[i][2]);
    EXPECT_EQ(RawMember(t.at("annotations")), kHints[i][0]) << kCatalogue[i][0];
    EXPECT_EQ(t.at("title").as_string(), kHints[i][1]);
  }

  // The cursor is the Base64 form of the last name already seen.
  value page = Request(
      *p,
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"ZGVzY3JpYmVPcGVyYXRpb24="}})");
  // The page after this cursor holds the three remaining tools, beginning with loadToolset.
  const auto& rest = page.at("result").at("tools").as_array();
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0].at("name").as_string(), "loadToolset");
  // A cursor past every tool yields an empty array rather than an error, so a client paging to the
  // end stops cleanly.
  value end = Request(
      *p,
      R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"cursor":"dW5sb2FkVG9vbHNldA=="}})");
  EXPECT_TRUE(end.at("result").at("tools").as_array().empty());
}

TEST(ProtocolE2E, EmptyLinesAreIgnoredAndAnUnterminatedLastLineIsDropped) {
  auto p = StartServer(kClosedURL);
  ASSERT_TRUE(p);
  // Bare newlines must draw no reply, so the next message read is the ping's answer with id 1.
  p->Write("\n\n");
  value pong = Request(*p, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(pong.at("id").to_number<int>(), 1);
  // This line is written without a trailing newline. After stdin closes it is dropped: no answer
  // for id 2 appears, and the exit status stays 0.
  p->Write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  p->CloseStdin();
  EXPECT_EQ(p->Wait(std::chrono::seconds(15)), 0);
  EXPECT_FALSE(p->ReadLine(std::chrono::milliseconds(10)));
  EXPECT_EQ(p->PendingStdout(), "");
}

TEST(ProtocolE2E, SigtermEndsWithContextCanceledAndStatusOne) {
  auto p = StartServer(kClosedURL);
  ASSERT_TRUE(p);
  // The ping's answer shows that serving has begun before the signal, so what is tested is the
  // serve loop's own shutdown and not a signal during start-up.
  Request(*p, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");  // serving has begun
  ASSERT_TRUE(p->Signal(SIGTERM));
  // A signal ends with status 1, unlike end of input, which ends with 0.
  EXPECT_EQ(p->Wait(std::chrono::seconds(15)), 1);
  EXPECT_NE(p->Stderr().find(" serve: context canceled\n"), std::string::npos) << p->Stderr();
}

}  // namespace
}  // namespace korvel::testing
