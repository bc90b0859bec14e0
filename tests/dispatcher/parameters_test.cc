// Parameters written into the request as their style says: one row per
// rule, with the path, query and header fields it produces.
#include "dispatcher/parameters.h"

#include <gtest/gtest.h>

namespace korvel::dispatcher {
namespace {

using specloader::ParamIn;
using specloader::ParamSpec;

// The argument name equals the parameter name; the other spec fields keep their defaults.
ParamSpec Param(std::string name, ParamIn in, std::string style, bool explode) {
  return {.name = name, .argument = name, .in = in, .style = std::move(style), .explode = explode};
}

// What the parts read as: "path ? query | header fields".
std::string Written(const std::vector<ParamSpec>& params, std::string_view args,
                    std::string_view tmpl = "/t") {
  // as_object expects the text to be a JSON object. Path rows use a {v} template so the value has
  // somewhere to go.
  auto parts = SerializeParameters(tmpl, boost::json::parse(args).as_object(), params);
  // A refusal reads "error: " plus the message, so rejection rows compare the exact text.
  if (!parts) return "error: " + parts.error().message();
  std::string out = parts->path;
  if (!parts->query.empty()) out += "?" + parts->query;
  // Headers are appended in the order returned, each as " | name: value". A cookie shows up as one
  // Cookie header.
  for (const auto& [name, value] : parts->headers) out += " | " + name + ": " + value;
  return out;
}

// In every row, null list elements and null object members are dropped. Object members come out
// sorted by key (G before R), though R is written first.
TEST(SerializeParameters, EveryStyleAsOpenApiWritesIt) {
  const std::string scalar = R"({"v":"blue"})", list = R"({"v":["blue","black",null]})",
                    object = R"({"v":{"R":100,"G":200,"X":null}})";
  struct Case {
    ParamIn in;
    const char* style;
    // explode changes the separators. Simple uses '=' inside object pairs, label uses '.', matrix
    // repeats ";v=", form repeats the name or spreads object members, and cookies are joined with
    // "; ".
    bool explode;
    std::string args;
    // In a query, pipe stays a literal '|' while space and tab are escaped. deepObject gives
    // objects and lists bracket keys (v[G], v[0]), and a scalar stays plain.
    const char* want;
  } cases[] = {
      {ParamIn::kPath, "simple", false, scalar, "/t/blue"},
      {ParamIn::kPath, "simple", false, list, "/t/blue,black"},
      {ParamIn::kPath, "simple", false, object, "/t/G,200,R,100"},
      {ParamIn::kPath, "simple", true, object, "/t/G=200,R=100"},
      {ParamIn::kPath, "label", false, scalar, "/t/.blue"},
      {ParamIn::kPath, "label", false, list, "/t/.blue,black"},
      {ParamIn::kPath, "label", true, list, "/t/.blue.black"},
      {ParamIn::kPath, "label", true, object, "/t/.G=200.R=100"},
      {ParamIn::kPath, "matrix", false, scalar, "/t/;v=blue"},
      {ParamIn::kPath, "matrix", false, list, "/t/;v=blue,black"},
      {ParamIn::kPath, "matrix", true, list, "/t/;v=blue;v=black"},
      {ParamIn::kPath, "matrix", false, object, "/t/;v=G,200,R,100"},
      {ParamIn::kPath, "matrix", true, object, "/t/;G=200;R=100"},
      {ParamIn::kQuery, "form", true, scalar, "/t?v=blue"},
      {ParamIn::kQuery, "form", true, list, "/t?v=blue&v=black"},
      {ParamIn::kQuery, "form", false, list, "/t?v=blue,black"},
      {ParamIn::kQuery, "form", true, object, "/t?G=200&R=100"},
      {ParamIn::kQuery, "form", false, object, "/t?v=G,200,R,100"},
      {ParamIn::kQuery, "spaceDelimited", false, list, "/t?v=blue%20black"},
      {ParamIn::kQuery, "pipeDelimited", false, list, "/t?v=blue|black"},
      {ParamIn::kQuery, "tabDelimited", false, list, "/t?v=blue%09black"},
      {ParamIn::kQuery, "pipeDelimited", true, list, "/t?v=blue&v=black"},
      {ParamIn::kQuery, "deepObject", true, object, "/t?v[G]=200&v[R]=100"},
      {ParamIn::kQuery, "deepObject", true, list, "/t?v[0]=blue&v[1]=black"},
      {ParamIn::kQuery, "deepObject", true, scalar, "/t?v=blue"},
      {ParamIn::kHeader, "simple", false, scalar, "/t | v: blue"},
      {ParamIn::kHeader, "simple", false, list, "/t | v: blue,black"},
      {ParamIn::kHeader, "simple", false, object, "/t | v: G,200,R,100"},
      {ParamIn::kHeader, "simple", true, object, "/t | v: G=200,R=100"},
      {ParamIn::kCookie, "form", true, scalar, "/t | Cookie: v=blue"},
      {ParamIn::kCookie, "form", false, list, "/t | Cookie: v=blue,black"},
      {ParamIn::kCookie, "form", true, list, "/t | Cookie: v=blue; v=black"},
      {ParamIn::kCookie, "form", true, object, "/t | Cookie: G=200; R=100"},
  };
  for (const Case& c : cases) {
    // Only path parameters need a placeholder; the others use a bare template.
    const std::string tmpl = c.in == ParamIn::kPath ? "/t/{v}" : "/t";
    EXPECT_EQ(Written({Param("v", c.in, c.style, c.explode)}, c.args, tmpl), c.want)
        << c.style << (c.explode ? " explode " : " ") << c.args;
  }
}

// allowReserved keeps '/' and '?' as they are. '&', '=', '#' and '+' are still escaped and a space
// still becomes '+', so a value stays one query pair.
TEST(SerializeParameters, ValuesCannotChangeTheRequestsShape) {
  struct Case {
    const char* name;
    // A path value stays one segment: '/' becomes %2F, and a value of exactly ".." becomes %2E%2E.
    ParamSpec param;
    // A line break in a header is refused. In a cookie, "; " is escaped but '=' is not, since it
    // cannot end the pair.
    std::string args;
    // A content_type parameter sends its value as escaped JSON text. A style the location lacks,
    // or a nested value, is refused rather than flattened. A path list holding only null counts as
    // missing.
    const char* want;
  } cases[] = {
      {"a query value never adds a pair, even with allowReserved",
       {.name = "q",
        .argument = "q",
        .in = ParamIn::kQuery,
        .style = "form",
        .explode = true,
        .allow_reserved = true},
       R"({"q":"a/b?c&d=e#f+g h"})",
       "/t?q=a/b?c%26d%3De%23f%2Bg+h"},
      {"without allowReserved reserved characters are escaped",
       Param("q", ParamIn::kQuery, "form", true), R"({"q":"a/b:c"})", "/t?q=a%2Fb%3Ac"},
      {"a path value stays one segment", Param("v", ParamIn::kPath, "simple", false),
       R"({"v":"../admin"})", "/t/..%2Fadmin"},
      {"a path value of two dots does not climb", Param("v", ParamIn::kPath, "simple", false),
       R"({"v":".."})", "/t/%2E%2E"},
      {"a header value with a line break is refused", Param("h", ParamIn::kHeader, "simple", false),
       R"({"h":"a\r\nX-Evil: 1"})",
       "error: parameter \"h\": a header or cookie value cannot hold a line break or a control "
       "character"},
      {"a cookie value cannot start another cookie", Param("c", ParamIn::kCookie, "form", true),
       R"({"c":"a; admin=1"})", "/t | Cookie: c=a%3B%20admin=1"},
      {"content parameters are sent as their JSON text",
       {.name = "f",
        .argument = "f",
        .in = ParamIn::kQuery,
        .style = "form",
        .explode = true,
        .content_type = "application/json"},
       R"({"f":{"a":[1,2]}})",
       "/t?f=%7B%22a%22%3A%5B1%2C2%5D%7D"},
      {"a style the location does not have is refused",
       Param("q", ParamIn::kQuery, "matrix", false), R"({"q":"x"})",
       "error: parameter \"q\": style matrix cannot be used in a query"},
      {"nested values are refused, never flattened wrongly",
       Param("q", ParamIn::kQuery, "form", true), R"({"q":{"a":{"b":1}}})",
       "error: parameter \"q\": a list or object inside a list or object cannot be sent in style "
       "form"},
      {"a missing path argument is named", Param("v", ParamIn::kPath, "simple", false),
       R"({"v":[null]})", "error: missing required path parameter \"v\""},
  };
  for (const Case& c : cases) {
    const std::string tmpl = c.param.in == ParamIn::kPath ? "/t/{v}" : "/t";
    // Same template rule as above: {v} only for path parameters.
    EXPECT_EQ(Written({c.param}, c.args, tmpl), c.want) << c.name;
  }
}

// Query pairs are sorted by parameter name (a, id, z), not by the order of the specs.
TEST(SerializeParameters, QueryPairsGoInParameterNameOrderAndArgumentsMayBeRenamed) {
  ParamSpec header = Param("id", ParamIn::kHeader, "simple", false);
  // The header reads its value from "header_id" but is sent under its name "id". A query "id" and
  // a header "id" therefore take separate arguments.
  header.argument = "header_id";
  EXPECT_EQ(Written({Param("z", ParamIn::kQuery, "form", true), header,
                     Param("id", ParamIn::kQuery, "form", true),
                     Param("a", ParamIn::kQuery, "form", true)},
                    R"({"z":1,"id":[2,3],"a":true,"header_id":"h-1"})"),
            "/t?a=true&id=2&id=3&z=1 | id: h-1");
}

}  // namespace
}  // namespace korvel::dispatcher
