// What a client sees of the server, line for line: framing, error answers,
// initialize, ping, tools/list with its cursor, and tools/call results.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "mcp/server.h"
#include "mcp/stdio_transport.h"
#include "mcp/test_streams.h"
#include "util/json_text.h"
#include "util/text.h"

namespace korvel::mcp {
namespace {

// Builds a ServerTool whose first brace group is the listing (name, description, schema) and whose
// second part is the handler; the defaults let most tests pass only a name and handler and get an
// empty description with a minimal object schema.
ServerTool MakeTool(std::string name, ToolHandler handler, std::string description = "",
                    std::string schema = R"({"type":"object"})") {
  return {{std::move(name), std::move(description), std::move(schema)}, std::move(handler)};
}

// Tools whose answers show what the server did with a call.
std::vector<ServerTool> CallTools() {
  // Each tool's answer shows one path through tools/call, so an exchange can check how the server
  // turned that outcome into a response line.
  return {
      // The arguments as the handler received them.
      MakeTool(
          "echo",
          [](const Context&, const CallRequest& req) -> std::expected<ToolResult, std::string> {
            // Because value_or falls back to "?", echo always answers with text; the arguments
            // come back as compact JSON, so {"n":1.5e3} is returned as {"n":1500}, showing the
            // value the handler was given and not the spelling that was sent.
            return ToolResult::Text(json::Write(req.arguments).value_or("?"));
          }),
      MakeTool("fails",
               [](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
                 // A tool-reported failure is still a normal result: the "error flag" case expects
                 // content plus "isError":true, not a JSON-RPC error.
                 return ToolResult::Error("it went wrong");
               }),
      MakeTool("errs",
               [](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
                 // An unexpected value becomes a JSON-RPC error with code -32603 whose message is
                 // this text, per the "handler error" case.
                 return std::unexpected("upstream exploded");
               }),
      MakeTool("throws",
               [](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
                 // A thrown exception is answered like an unexpected value, -32603 with what() as
                 // the message, so one bad handler does not end serving.
                 throw std::runtime_error("handler threw");
               }),
      MakeTool("bytes",
               [](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
                 // The text mixes bytes that are not valid UTF-8 with characters JSON must escape;
                 // the "bytes" case expects each invalid byte as U+FFFD and the quote and newline
                 // escaped, with '<', '&' and '>' left as they are.
                 return ToolResult::Text("a\xff\"<&>\n\xe2\x82");
               }),
      // Each argument's name and string value, %q-quoted: the exact
      // characters the handler received.
      MakeTool(
          "chars",
          [](const Context&, const CallRequest& req) -> std::expected<ToolResult, std::string> {
            std::string out;
            // Arguments that are not an object (null when absent, a string, an array) give empty
            // text, not an error.
            if (!req.arguments.is_object()) return ToolResult::Text(out);
            for (const auto& m : req.arguments.get_object()) {
              // if_string yields null for values that are not strings, so such values print as an
              // empty quoted string.
              const auto* s = m.value().if_string();
              // Quoting makes every received character visible, so U+FFFD substitution in keys and
              // values can be compared byte for byte; each pair ends with a space, which is why
              // the expected texts end in one.
              out += text::Quote(m.key()) + "=" + text::Quote(s ? *s : "") + " ";
            }
            return ToolResult::Text(out);
          }),
  };
}

// Serves input to the end on a fresh server with tools; returns the output lines.
std::vector<std::string> Serve(const std::string& input, std::vector<ServerTool> tools = {}) {
  // A fresh server per call keeps tools and initialize state from carrying over between cases; the
  // name and version are the serverInfo that InitializeAnswer expects.
  Server server("korvel-mcp", "0.1.0");
  server.SetTools(std::move(tools));
  std::istringstream in(input);
  std::ostringstream out;
  // This overload reads the input stream to its end before returning, so out holds every answer
  // once it returns.
  auto served = server.Serve(in, out);
  // The streamed message is only evaluated when the expectation fails, so error() is read only on
  // a failed result.
  EXPECT_TRUE(served) << served.error().message();
  std::vector<std::string> lines;
  std::istringstream split(out.str());
  // getline drops the '\n' terminators, so the next check confirms that the last line had one.
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  // Empty output, as for notifications, counts as terminated.
  EXPECT_TRUE(out.str().empty() || out.str().back() == '\n') << "unterminated output line";
  return lines;
}

// One request line and the single line the server must answer to it.
struct Exchange {
  const char* name;
  std::string request;  // one input line
  std::string answer;   // the one expected output line; "" for none
};

// Each case runs on its own server with CallTools, so no case can affect another; the appended
// newline completes the request line, since an unterminated last line gets no answer.
void ExpectExchanges(const std::vector<Exchange>& cases) {
  for (const Exchange& c : cases) {
    std::vector<std::string> lines = Serve(c.request + "\n", CallTools());
    if (c.answer.empty()) {
      // lines[0] is only read when the expectation fails, that is when lines is not empty.
      EXPECT_TRUE(lines.empty()) << c.name << ": unexpected " << lines[0];
    } else {
      // ASSERT stops the test at the first case with the wrong number of lines, so lines[0] below
      // is never read from an empty vector.
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_EQ(lines[0], c.answer) << c.name;
    }
  }
}

// Text that is not JSON, or a line holding two values, gets -32700 "Parse error"; valid JSON that
// is not a message gets -32700 "Failed to parse message". The id is echoed only when one can be
// read as a scalar, so an object id answers with null. Unknown methods get -32601 with the name
// cut to 200 characters plus an ellipsis, as the 300-character case shows.
TEST(ServerProtocol, FramingAndErrorAnswers) {
  ExpectExchanges({
      {"not json", R"({"jsonrpc":"2.0",)",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"two values", R"({} {})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      // Only an empty line is skipped; one of white space holds no JSON.
      {"white space only", " \t",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"carriage return only", "\r",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"batch array", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Failed to parse message"}})"},
      {"scalar", R"("ping")",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Failed to parse message"}})"},
      {"object id", R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Failed to parse message"}})"},
      {"method not a string", R"({"jsonrpc":"2.0","id":3,"method":7})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32700,"message":"Failed to parse message"}})"},
      {"no method, result or error", R"({"jsonrpc":"2.0","id":4})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32700,"message":"Failed to parse message"}})"},
      {"old version", R"({"jsonrpc":"1.0","id":5,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid JSON-RPC version"}})"},
      {"no version", R"({"id":"v","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"v","error":{"code":-32600,"message":"Invalid JSON-RPC version"}})"},
      {"unknown method", R"({"jsonrpc":"2.0","id":6,"method":"tools/destroy"})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"Method tools/destroy not found"}})"},
      {"resources", R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method resources/list not found"}})"},
      {"prompts", R"({"jsonrpc":"2.0","id":8,"method":"prompts/get","params":{"name":"x"}})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method prompts/get not found"}})"},
      {"log level",
       R"({"jsonrpc":"2.0","id":9,"method":"logging/setLevel","params":{"level":"debug"}})",
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Method logging/setLevel not found"}})"},
      {"completion", R"({"jsonrpc":"2.0","id":10,"method":"completion/complete"})",
       R"({"jsonrpc":"2.0","id":10,"error":{"code":-32601,"message":"Method completion/complete not found"}})"},
      {"long method name cut",
       R"({"jsonrpc":"2.0","id":12,"method":")" + std::string(300, 'm') + R"("})",
       R"({"jsonrpc":"2.0","id":12,"error":{"code":-32601,"message":"Method )" +
           std::string(200, 'm') + "\u2026" + R"( not found"}})"},
      {"notification name sent as request",
       R"({"jsonrpc":"2.0","id":11,"method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":11,"error":{"code":-32601,"message":"Method notifications/initialized not found"}})"},
  });
}

// Ids are copied as spelled, so 1e3, 1.50, -0 and numbers beyond uint64 come back unchanged; only
// the top-level id counts, and with a repeated key the last one wins. Escapes in a string id are
// decoded, so the answer carries the UTF-8 bytes.
TEST(ServerProtocol, PingEchoesTheIdExactly) {
  ExpectExchanges({
      {"integer", R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"negative", R"({"jsonrpc":"2.0","id":-42,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":-42,"result":{}})"},
      {"beyond int64", R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
      {"fraction", R"({"jsonrpc":"2.0","id":2.5,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":2.5,"result":{}})"},
      // Numbers are echoed as spelled, beyond a double's precision too.
      {"beyond uint64", R"({"jsonrpc":"2.0","id":99999999999999999999,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":99999999999999999999,"result":{}})"},
      {"exponent", R"({"jsonrpc":"2.0","id":1e3,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":1e3,"result":{}})"},
      {"trailing zero", R"({"jsonrpc":"2.0","id":1.50,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":1.50,"result":{}})"},
      {"negative zero", R"({"jsonrpc":"2.0","id":-0,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":-0,"result":{}})"},
      {"nested ids are not the id",
       R"({"jsonrpc":"2.0","params":{"id":5,"x":[{"id":6}]},"id":7,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {"last id wins", R"({"jsonrpc":"2.0","id":"a","id":8.0,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":8.0,"result":{}})"},
      {"after a lone surrogate", R"({"jsonrpc":"2.0","x":"\ud800","id":1E2,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":1E2,"result":{}})"},
      {"string", R"({"jsonrpc":"2.0","id":"a\"b\u00e9","method":"ping","params":{}})",
       "{\"jsonrpc\":\"2.0\",\"id\":\"a\\\"b\xc3\xa9\",\"result\":{}}"},
      {"empty string", R"({"jsonrpc":"2.0","id":"","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"","result":{}})"},
      {"surrounding white space", " \t{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}\r",
       R"({"jsonrpc":"2.0","id":3,"result":{}})"},
  });
}

// A message without an id, or with a null id, is a notification, and one with result or error is a
// response; neither gets output, even for unknown methods.
TEST(ServerProtocol, NotificationsAndResponsesGetNoAnswer) {
  ExpectExchanges({
      {"initialized", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {"cancelled",
       R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", ""},
      {"unknown notification", R"({"jsonrpc":"2.0","method":"no/such/thing"})", ""},
      {"null id counts as none", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", ""},
      {"response to us", R"({"jsonrpc":"2.0","id":1,"result":{}})", ""},
      {"error response to us", R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"x"}})", ""},
  });
}

// Three pings are sent but only two are answered: the empty lines are skipped and the last ping
// has no '\n'. Empty input gives no output, and Serve still succeeds.
TEST(ServerProtocol, EmptyLinesSkippedAndUnterminatedLastLineDropped) {
  std::vector<std::string> lines = Serve(
      "\n"
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
      "\n\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}");
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"result":{}})",
                                             R"({"jsonrpc":"2.0","id":2,"result":{}})"}));
  EXPECT_TRUE(Serve("").empty());
}

TEST(ServerProtocol, LinesOverTheLimitAreParseErrorsAndSkipped) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string parse_error =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
  // The line limit handed to StdioTransport, in bytes.
  const size_t limit = 100;
  // Space padding brings ping to exactly 100 bytes, which is accepted; with one more space the
  // line is 101 bytes and gets a parse error with id null, although its JSON is valid.
  const std::string at_limit = ping + std::string(limit - ping.size(), ' ');
  // Longer than one read chunk and than the limit many times over.
  const std::string huge =
      R"({"jsonrpc":"2.0","id":2,"method":"ping","x":")" + std::string(300000, 'x') + "\"}";
  Server server("korvel-mcp", "0.1.0");
  // Four lines, expected in the same order: an answer, two parse errors for the over-long lines,
  // then an answer, which shows reading picks up again at the line after a huge one.
  std::istringstream in(at_limit + "\n" + at_limit + " \n" + huge + "\n" + ping + "\n");
  std::ostringstream out;
  // The overload taking a transport is how the test sets the limit; both accepted pings carry id
  // 1.
  ASSERT_TRUE(server.Serve(std::make_shared<StdioTransport>(in, out, limit)));
  EXPECT_EQ(out.str(), R"({"jsonrpc":"2.0","id":1,"result":{}})"
                       "\n" +
                           parse_error + "\n" + parse_error + "\n" +
                           R"({"jsonrpc":"2.0","id":1,"result":{}})"
                           "\n");
}

// The capabilities advertise tools with listChanged, and serverInfo comes from the Server
// constructor arguments.
TEST(ServerProtocol, InitializeAnswer) {
  ExpectExchanges(
      {{"full answer",
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})",
        R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{"listChanged":true}},"serverInfo":{"name":"korvel-mcp","version":"0.1.0"}}})"}});
}

// A supported version that is asked for is echoed; an unknown or non-string version gets the first
// case's version, while an empty string, a missing field or null params get the second case's.
TEST(ServerProtocol, InitializeNegotiatesTheVersion) {
  struct Case {
    const char* params;
    const char* version;
  } cases[] = {
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"2099-01-01"})", "2025-06-18"},
      {R"({"protocolVersion":"2024-10-07"})", "2025-06-18"},
      {R"({"protocolVersion":7})", "2025-06-18"},
      {R"({"protocolVersion":""})", "2025-03-26"},
      {R"({"capabilities":{}})", "2025-03-26"},
      {"null", "2025-03-26"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines =
        Serve(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)") + c.params +
              "}\n");
    ASSERT_EQ(lines.size(), 1u) << c.params;
    // Parsing the line lets each case check only result.protocolVersion, not the whole answer.
    boost::json::value answer = testing::ParseLine(lines[0]);
    EXPECT_EQ(answer.at("result").at("protocolVersion").as_string(), c.version) << c.params;
  }
}

// params is spliced in as raw JSON text, so tests can pass null, empty objects or malformed
// cursors.
std::string ListRequest(std::string_view params) {
  return std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":)") +
         std::string(params) + "}\n";
}

// Tools are ordered by raw bytes: upper case before '_' before lower case, with non-ASCII names
// last. Each tool's keys come out alphabetically, an empty description is left out, and the schema
// loses its white space but keeps its key order and number spelling (1.50).
TEST(ServerProtocol, ToolsListSortedByBytesWithSchemasCompactedInOrder) {
  auto noop = [](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
    return ToolResult::Text("");
  };
  // Given out of order, so the answer shows the server's sort and not registration order.
  std::vector<ServerTool> tools = {
      MakeTool("b", noop, "second",
               " {\n  \"type\" : \"object\",\n  \"properties\" : {"
               " \"z\" : { \"type\":\"number\", \"default\": 1.50 },"
               " \"a\" : [ ] } }\n"),
      MakeTool("\xc3\xa9t\xc3\xa9", noop, "non-ASCII sorts last"),
      MakeTool("B", noop, "upper case first"),
      MakeTool("a", noop),  // no description
      MakeTool("_", noop, "<tag> & \"quotes\""),
  };
  std::vector<std::string> lines = Serve(ListRequest("{}"), tools);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(
      lines[0],
      R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)"
      R"({"annotations":{},"description":"upper case first","inputSchema":{"type":"object"},"name":"B"},)"
      R"({"annotations":{},"description":"<tag> & \"quotes\"","inputSchema":{"type":"object"},"name":"_"},)"
      R"({"annotations":{},"inputSchema":{"type":"object"},"name":"a"},)"
      R"({"annotations":{},"description":"second","inputSchema":{"type":"object","properties":{"z":{"type":"number","default":1.50},"a":[]}},"name":"b"},)"
      "{\"annotations\":{},\"description\":\"non-ASCII sorts "
      "last\",\"inputSchema\":{\"type\":\"object\"},\"name\":\"\xc3\xa9t\xc3\xa9\"}"
      "]}}");
}

// The cursor is the base64 of a tool name, and listing resumes with the first tool that sorts
// after that name, whether or not such a tool exists; with three tools, each answer carries all
// the remaining ones.
TEST(ServerProtocol, ToolsListCursorContinuesAfterTheNamedTool) {
  auto noop = [](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
    return ToolResult::Text("");
  };
  std::vector<ServerTool> tools = {MakeTool("alpha", noop), MakeTool("beta", noop),
                                   MakeTool("gamma", noop)};
  // Returns no names unless the answer is exactly one line, so a wrong answer shows up as a
  // mismatch in the comparison.
  auto names = [&](std::string_view params) {
    std::vector<std::string> lines = Serve(ListRequest(params), tools);
    std::vector<std::string> out;
    if (lines.size() != 1) return out;
    boost::json::value answer = testing::ParseLine(lines[0]);
    for (const auto& t : answer.at("result").at("tools").as_array()) {
      out.emplace_back(t.at("name").as_string());
    }
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names("{}"), (Names{"alpha", "beta", "gamma"}));
  // A null cursor is treated like an absent one.
  EXPECT_EQ(names(R"({"cursor":null})"), (Names{"alpha", "beta", "gamma"}));
  EXPECT_EQ(names(R"({"cursor":"YWxwaGE="})"), (Names{"beta", "gamma"}));  // "alpha"
  EXPECT_EQ(names(R"({"cursor":"Ym9ndXM="})"), (Names{"gamma"}));          // "bogus": not a tool
  EXPECT_EQ(names(R"({"cursor":"Z2FtbWE="})"), (Names{}));                 // "gamma": the last one
  // Upper-case "A" sorts before every lower-case name by byte, so nothing is skipped.
  EXPECT_EQ(names(R"({"cursor":"QQ=="})"), (Names{"alpha", "beta", "gamma"}));  // "A"

  // Missing padding, characters outside base64, '=' before a data character and a non-string
  // cursor each get -32602 "invalid cursor".
  for (const char* bad : {R"({"cursor":"YWxwaGE"})", R"({"cursor":"!!!!"})", R"({"cursor":"YW=x"})",
                          R"({"cursor":5})"}) {
    EXPECT_EQ(
        Serve(ListRequest(bad), tools),
        (Names{R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"invalid cursor"}})"}))
        << bad;
  }
}

// SetTools replaces the whole set, so "gone" disappears; AddTools replaces a tool of the same
// name, listing and handler alike; DeleteTools ignores names that were never registered.
TEST(ServerProtocol, SetAddAndDeleteShapeTheList) {
  auto text = [](std::string t) {
    return [t](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
      return ToolResult::Text(t);
    };
  };
  Server server("korvel-mcp", "0.1.0");
  server.SetTools({MakeTool("gone", text("old")), MakeTool("kept", text("old"))});
  server.SetTools({MakeTool("kept", text("set")), MakeTool("other", text("set"))});
  // After this, "kept" is listed with the description "replaced" and its handler answers "added".
  server.AddTools({MakeTool("kept", text("added"), "replaced"), MakeTool("new", text("added"))});
  server.DeleteTools({"other", "never-registered"});

  std::istringstream in(ListRequest("{}") +
                        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"kept"}})"
                        "\n");
  std::ostringstream out;
  ASSERT_TRUE(server.Serve(in, out));
  std::istringstream split(out.str());
  std::string list, call;
  std::getline(split, list);
  std::getline(split, call);
  // Only "kept" and "new" remain: "other" was deleted and "gone" was dropped by the second
  // SetTools.
  EXPECT_EQ(
      list,
      R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)"
      R"({"annotations":{},"description":"replaced","inputSchema":{"type":"object"},"name":"kept"},)"
      R"({"annotations":{},"inputSchema":{"type":"object"},"name":"new"}]}})");
  EXPECT_EQ(call,
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"added"}]}})");
}

// An empty schema string, or one that does not parse, is listed as {"type":"object"} instead of
// failing the whole list.
TEST(ServerProtocol, ToolSchemaThatIsNotJsonIsListedAsPlainObject) {
  auto noop = [](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
    return ToolResult::Text("");
  };
  std::vector<std::string> lines =
      Serve(ListRequest("{}"),
            {MakeTool("empty", noop, "", ""), MakeTool("torn", noop, "", "{\"type\":")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)"
                      R"({"annotations":{},"inputSchema":{"type":"object"},"name":"empty"},)"
                      R"({"annotations":{},"inputSchema":{"type":"object"},"name":"torn"}]}})");
}

const std::string kFFFD = "\xef\xbf\xbd";  // U+FFFD in UTF-8

// The id is the string "c"; no newline is added here because ExpectExchanges appends it.
std::string CallRequestLine(std::string_view params) {
  return std::string(R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":)") +
         std::string(params) + "}";
}

// Absent arguments reach the handler as null and arguments of any JSON kind are passed through;
// handler text that is not valid UTF-8 is sent with U+FFFD in place of each bad byte.
TEST(ServerProtocol, ToolCallResultsAndErrors) {
  // In the surrogate case, a valid pair joins into one four-byte character, lone halves become
  // U+FFFD, and the escaped backslash arrives as literal text. Unknown names get -32602 with the
  // name cut to 200 characters, names must match exactly, a missing name counts as empty, and a
  // non-string name or non-object params give "Invalid params".
  ExpectExchanges({
      {"arguments as decoded",
       CallRequestLine(R"({"name":"echo","arguments":{"n":1.5e3,"s":["x",null,true]}})"),
       R"({"jsonrpc":"2.0","id":"c","result":{"content":[{"type":"text","text":"{\"n\":1500,\"s\":[\"x\",null,true]}"}]}})"},
      {"absent arguments are null", CallRequestLine(R"({"name":"echo"})"),
       R"({"jsonrpc":"2.0","id":"c","result":{"content":[{"type":"text","text":"null"}]}})"},
      {"arguments of any kind", CallRequestLine(R"({"name":"echo","arguments":"just text"})"),
       R"({"jsonrpc":"2.0","id":"c","result":{"content":[{"type":"text","text":"\"just text\""}]}})"},
      {"error flag", CallRequestLine(R"({"name":"fails","arguments":{}})"),
       R"({"jsonrpc":"2.0","id":"c","result":{"content":[{"type":"text","text":"it went wrong"}],"isError":true}})"},
      {"handler error", CallRequestLine(R"({"name":"errs"})"),
       R"({"jsonrpc":"2.0","id":"c","error":{"code":-32603,"message":"upstream exploded"}})"},
      {"handler exception", CallRequestLine(R"({"name":"throws"})"),
       R"({"jsonrpc":"2.0","id":"c","error":{"code":-32603,"message":"handler threw"}})"},
      {"invalid UTF-8 as U+FFFD", CallRequestLine(R"({"name":"bytes"})"),
       R"({"jsonrpc":"2.0","id":"c","result":{"content":[{"type":"text","text":"a\ufffd\"<&>\n\ufffd\ufffd"}]}})"},
      // Strings reach handlers as Unicode text: a byte that is not UTF-8
      // and the escape of a lone surrogate (valid JSON) each read as U+FFFD.
      {"invalid UTF-8 arrives as U+FFFD",
       CallRequestLine("{\"name\":\"chars\",\"arguments\":{\"k\xff\":\"a\xc3\"}}"),
       R"({"jsonrpc":"2.0","id":"c","result":{"content":[{"type":"text","text":"\"k)" + kFFFD +
           R"(\"=\"a)" + kFFFD + R"(\" "}]}})"},
      {"lone surrogates arrive as U+FFFD",
       CallRequestLine(
           R"({"name":"chars","arguments":{"s":"\ud800x\udc00\ud83d\ude00\\ud800\ud800"}})"),
       R"({"jsonrpc":"2.0","id":"c","result":{"content":[{"type":"text","text":"\"s\"=\")" + kFFFD +
           "x" + kFFFD + "\xf0\x9f\x98\x80" + R"(\\\\ud800)" + kFFFD + R"(\" "}]}})"},
      {"unknown tool", CallRequestLine(R"({"name":"nope","arguments":{}})"),
       R"({"jsonrpc":"2.0","id":"c","error":{"code":-32602,"message":"tool 'nope' not found: tool not found"}})"},
      {"long unknown tool name cut",
       CallRequestLine(R"({"name":")" + std::string(1000, 't') + R"("})"),
       R"({"jsonrpc":"2.0","id":"c","error":{"code":-32602,"message":"tool ')" +
           std::string(200, 't') + "\u2026" + R"(' not found: tool not found"}})"},
      {"names match exactly", CallRequestLine(R"({"name":" echo"})"),
       R"({"jsonrpc":"2.0","id":"c","error":{"code":-32602,"message":"tool ' echo' not found: tool not found"}})"},
      {"no name", CallRequestLine(R"({})"),
       R"({"jsonrpc":"2.0","id":"c","error":{"code":-32602,"message":"tool '' not found: tool not found"}})"},
      {"name not a string", CallRequestLine(R"({"name":["echo"]})"),
       R"({"jsonrpc":"2.0","id":"c","error":{"code":-32602,"message":"Invalid params"}})"},
      {"params not an object", CallRequestLine(R"("echo")"),
       R"({"jsonrpc":"2.0","id":"c","error":{"code":-32602,"message":"Invalid params"}})"},
  });
}

}  // namespace
}  // namespace korvel::mcp
