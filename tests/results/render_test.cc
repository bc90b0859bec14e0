// The texts the agent reads for an upstream answer, compared byte for byte.
#include "results/render.h"

#include <gtest/gtest.h>

#include <span>

namespace korvel::results {
namespace {

// The status number is read from the leading digits of status_text ("404 Not Found" gives 404).
// The header name is in mixed case, so the renderers must look up Content-Type ignoring case. An
// empty content type adds no header at all.
http::HttpResponse Response(std::string status_text, std::string content_type, std::string body) {
  http::HttpResponse r;
  r.status = std::stoi(status_text);
  r.status_text = std::move(status_text);
  if (!content_type.empty()) r.headers.emplace_back("content-TYPE", std::move(content_type));
  r.body = std::move(body);
  return r;
}

// want is the exact text expected from the renderer.
struct RenderCase {
  const char* name;
  std::string status_text, content_type, body;
  std::string want;
};

// Renders each case's response with render and checks the text and whether
// it is flagged as an error.
void ExpectTexts(mcp::ToolResult (*render)(const http::HttpResponse&), bool is_error,
                 std::span<const RenderCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The renderer is applied to a response built from the case's three strings.
    auto r = render(Response(c.status_text, c.content_type, c.body));
    EXPECT_EQ(r.is_error, is_error);
    EXPECT_EQ(r.text, c.want);
  }
}

// An empty body, or one of white space only (including U+3000), becomes "OK (" plus the status
// text as sent. Bodies with a JSON content type are re-indented with two spaces, while number and
// escape tokens stay as written and a trailing newline is kept. Invalid JSON, text/plain and
// untyped bodies come back byte for byte, and each invalid UTF-8 byte becomes U+FFFD, EF BF BD.
TEST(RenderTest, SuccessTexts) {
  const RenderCase cases[] = {
      {"empty body", "204 No Content", "", "", "OK (204 No Content)"},
      {"white space only", "200 OK", "application/json", " \n\t\r\n\u3000", "OK (200 OK)"},
      {"status text as sent", "200 Fine Thanks", "", "", "OK (200 Fine Thanks)"},
      {"JSON re-indented", "200 OK", "application/json; charset=utf-8", R"({"a":[1,2],"b":{}})",
       "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"},
      {"tokens kept, trailing newline kept", "200 OK", "Text/JSON",
       " [1.0E+2, \"\\u00e9\", true, null]\n",
       "[\n  1.0E+2,\n  \"\\u00e9\",\n  true,\n  null\n]\n"},
      {"invalid JSON unchanged", "200 OK", "application/json", "{\"a\":1,}", "{\"a\":1,}"},
      {"text/plain not re-indented", "200 OK", "text/plain", " {\"a\":1} ", " {\"a\":1} "},
      {"no Content-Type", "201 Created", "", "{\"a\":1}", "{\"a\":1}"},
      {"invalid UTF-8 as U+FFFD, as the agent sees it", "200 OK", "text/plain", "ok \xff\xfe",
       "ok \xef\xbf\xbd\xef\xbf\xbd"},
  };
  ExpectTexts(SuccessResult, false, cases);
}

TEST(RenderTest, ApiErrorTexts) {
  // An em dash with a space on each side separates parts of an error text.
  const std::string dash = " \xE2\x80\x94 ";
  // An object whose code member is a non-empty string becomes "[code] message", followed by the
  // dash and the suggestion only when the suggestion is non-empty. Member names match in any case,
  // and a null message or suggestion counts as missing, so it leaves "[BAD] ". An empty or
  // non-string code, a non-string suggestion, a non-object, HTML or an empty body instead give
  // "api error: ", the status text, the dash and the body unchanged; a 304 is treated the same
  // way.
  const RenderCase cases[] = {
      {"code, message, suggestion", "404 Not Found", "application/json",
       R"({"code":"NOT_FOUND","message":"No such user","suggestion":"Check the id"})",
       "[NOT_FOUND] No such user" + dash + "Check the id"},
      {"no suggestion", "409 Conflict", "", R"({"code":"CONFLICT","message":"exists"})",
       "[CONFLICT] exists"},
      {"empty suggestion", "409 Conflict", "",
       R"({"code":"CONFLICT","message":"exists","suggestion":""})", "[CONFLICT] exists"},
      {"code only", "400 Bad Request", "", R"({"code":"BAD"})", "[BAD] "},
      {"names in other case", "400 Bad Request", "",
       R"({"CODE":"BAD","Message":"m","SUGGESTION":"s"})", "[BAD] m" + dash + "s"},
      {"null members and other members", "400 Bad Request", "",
       R"({"code":"BAD","message":null,"extra":[1],"suggestion":null})", "[BAD] "},
      {"no code", "400 Bad Request", "", R"({"message":"bad"})",
       "api error: 400 Bad Request" + dash + R"({"message":"bad"})"},
      {"empty code", "400 Bad Request", "", R"({"code":"","message":"bad"})",
       "api error: 400 Bad Request" + dash + R"({"code":"","message":"bad"})"},
      {"code not a string", "400 Bad Request", "", R"({"code":42,"message":"m"})",
       "api error: 400 Bad Request" + dash + R"({"code":42,"message":"m"})"},
      {"suggestion not a string", "400 Bad Request", "", R"({"code":"X","suggestion":{}})",
       "api error: 400 Bad Request" + dash + R"({"code":"X","suggestion":{}})"},
      {"not an object", "422 Unprocessable Entity", "", R"([{"code":"X"}])",
       "api error: 422 Unprocessable Entity" + dash + R"([{"code":"X"}])"},
      {"HTML", "500 Internal Server Error", "text/html", "<h1>Oops</h1>\n",
       "api error: 500 Internal Server Error" + dash + "<h1>Oops</h1>\n"},
      {"empty body", "502 Bad Gateway", "", "", "api error: 502 Bad Gateway" + dash},
      {"redirect not followed", "304 Not Modified", "", "", "api error: 304 Not Modified" + dash},
  };
  ExpectTexts(ApiErrorResult, true, cases);
}

TEST(RenderTest, IsJSONLooksForJsonInAnyCase) {
  // Each accepted type holds "json" in some letter case, whether as the subtype, after a plus, or
  // with parameters after it.
  for (const char* yes : {"application/json", "application/problem+json; charset=utf-8",
                          "Text/JSON", "application/vnd.api+JSON"}) {
    EXPECT_TRUE(IsJSON(yes)) << yes;
  }
  // An empty content type and a misspelling such as jsn are not JSON.
  for (const char* no : {"text/plain", "", "application/jsn"}) EXPECT_FALSE(IsJSON(no)) << no;
}

}  // namespace
}  // namespace korvel::results
