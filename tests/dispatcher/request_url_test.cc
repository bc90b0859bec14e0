// How Dispatch writes arguments into the request URL: escaping, order, the
// text forms of values, and the guards that keep agent input from changing
// where a request goes.
#include "dispatcher/request_url.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dispatcher/dispatch_helpers.h"
#include "dispatcher/dispatcher.h"

namespace korvel::dispatcher {
namespace {

using testing::Args;
using testing::DispatchUnsent;
using testing::FakeHttpClient;

// One URL case: a template, the names it binds to path and to query, and the argument text.
struct UrlCase {
  const char* name;
  std::string path;
  std::vector<std::string> path_params;
  std::vector<std::string> query_params;
  const char* args;
  std::string want;  // URL after the base
};

// In path segments, $&+:=@ stay as they are while / ; , ? # { } % are escaped. Numbers use
// ECMAScript form: 999999.0 becomes 999999, 1e21 becomes 1e+21, and -0.0 becomes 0. Integers
// beyond 2^53 keep every digit.
TEST(RequestUrlTest, WritesArgumentsIntoPathAndQuery) {
  // A value is not expanded again: "{b}" inside a value is escaped. Unlisted placeholders stay. A
  // segment that is exactly "." or "..", even when template text completes it, is escaped; "..."
  // and "a.." are not.
  const UrlCase cases[] = {
      {"escaped segments",
       "/users/{id}/posts/{postId}",
       {"id", "postId"},
       {},
       R"({"id":"a b/c","postId":7})",
       "/users/a%20b%2Fc/posts/7"},
      {"bytes kept and escaped",
       "/p/{v}",
       {"v"},
       {},
       R"({"v":"-._~$&+:=@/;,?#{}%é"})",
       "/p/-._~$&+:=@%2F%3B%2C%3F%23%7B%7D%25%C3%A9"},
      {"numbers in ECMAScript form",
       "/{a}/{b}/{c}/{d}/{e}/{f}",
       {"a", "b", "c", "d", "e", "f"},
       {},
       R"({"a":1e6,"b":2.5e6,"c":999999.0,"d":0.5,"e":1e21,"f":-0.0})",
       "/1000000/2500000/999999/0.5/1e+21/0"},
      {"integers and booleans",
       "/{a}/{b}/{c}",
       {"a", "b", "c"},
       {},
       R"({"a":-9007199254740993,"b":18446744073709551615,"c":false})",
       "/-9007199254740993/18446744073709551615/false"},
      {"every occurrence, braces escaped",
       "/{a}/{b}/{a}",
       {"a", "b"},
       {},
       R"({"a":"{b}","b":"x"})",
       "/%7Bb%7D/x/%7Bb%7D"},
      {"unlisted placeholder stays",
       "/{a}/{other}",
       {"a"},
       {},
       R"({"a":"x","other":"y"})",
       "/x/{other}"},
      {"path list joined by commas",
       "/tags/{t}",
       {"t"},
       {},
       R"({"t":["a b","c/d",null,3]})",
       "/tags/a%20b,c%2Fd,3"},
      {"an object as its keys and values",
       "/t/{t}/{o}",
       {"t", "o"},
       {},
       R"({"t":["x"],"o":{"b":1,"a":true}})",
       "/t/x/a,true,b,1"},
      {"dot segments escaped",
       "/f/{a}/{b}/{c}/{d}/{e}",
       {"a", "b", "c", "d", "e"},
       {},
       R"({"a":".","b":"..","c":"...","d":["."],"e":"a.."})",
       "/f/%2E/%2E%2E/.../%2E/a.."},
      {"dot segments completed by arguments escaped",
       "/f/{n}./.{m}/x",
       {"n", "m"},
       {},
       R"({"n":".","m":"."})",
       "/f/%2E./.%2E/x"},
      {"template's own dot segments stay", "/a/./{x}/..", {"x"}, {}, R"({"x":"b"})", "/a/./b/.."},
      {"query sorted by name",
       "/s",
       {},
       {"q", "limit"},
       R"({"limit":10,"q":"a&b c"})",
       "/s?limit=10&q=a%26b+c"},
      {"query list repeats the name",
       "/s",
       {},
       {"z", "a", "tags"},
       R"({"tags":["x",null,"y"],"z":[2,1],"a":"v"})",
       "/s?a=v&tags=x&tags=y&z=2&z=1"},
      {"query null and absent values; an object as its members (form, exploded)",
       "/s",
       {},
       {"n", "gone", "o", "l"},
       R"({"n":null,"o":{"b":1,"a":"x y"},"l":[1,null,2]})",
       "/s?l=1&l=2&a=x+y&b=1"},
      {"no query argument, no question mark", "/s", {}, {"q"}, R"({"n":null,"other":1})", "/s"},
      {"only null query arguments", "/s", {}, {"q"}, R"({"q":null})", "/s"},
      {"query name listed twice counts once", "/s", {}, {"q", "q"}, R"({"q":1})", "/s?q=1"},
      {"query names escaped",
       "/s",
       {},
       {"a b", "é"},
       R"({"a b":"1","é":"~"})",
       "/s?a+b=1&%C3%A9=~"},
      {"template without leading slash", "{x}", {"x"}, {}, R"({"x":"abc"})", "abc"},
  };
  // Query rows: pairs sort by parameter name, and an exploded object sits at its name's place. For
  // example, l, n and o give l=1&l=2 and then a=x+y&b=1. Null and absent values are left out, a
  // name listed twice counts once, and a template without a slash is appended directly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = std::make_shared<FakeHttpClient>();
    client->AllowAll();
    Dispatcher d("http://api.test/v1", client);
    auto r = d.Dispatch(Context::Background(), "GET", c.path, Args(c.args),
                        specloader::PlainParams(c.path_params, c.query_params));
    ASSERT_FALSE(r.is_error) << r.text;
    ASSERT_EQ(client->requests().size(), 1u);
    // The URL is the base followed by the filled template and query.
    EXPECT_EQ(client->requests()[0].url, "http://api.test/v1" + c.want);
  }
}

// "v1//" loses both slashes, so base_url() and the request URL show "v1". AllowOnly lets through
// only the expected request.
TEST(RequestUrlTest, BaseURLLosesEveryTrailingSlash) {
  auto client = std::make_shared<FakeHttpClient>();
  client->AllowOnly({"GET http://api.test/v1/x"});
  Dispatcher d("http://api.test/v1//", client);
  EXPECT_EQ(d.base_url(), "http://api.test/v1");
  d.Dispatch(Context::Background(), "GET", "/x", {}, {}, {});
  EXPECT_EQ(client->requests().at(0).url, "http://api.test/v1/x");
}

// Absent, null, an empty string, an empty list and a list of only nulls all count as missing. With
// several names, the first missing one in list order is named, and the name is quoted with \" and
// \n escapes.
TEST(RequestUrlTest, MissingPathParameterStopsTheCall) {
  struct Case {
    std::vector<std::string> params;
    const char* args;
    std::string want;
  } cases[] = {
      {{"id"}, R"({})", R"(missing required path parameter "id")"},
      {{"id"}, R"({"id":null})", R"(missing required path parameter "id")"},
      {{"a", "b"}, R"({"x":1})", R"(missing required path parameter "a")"},
      {{"a", "b"}, R"({"a":1})", R"(missing required path parameter "b")"},
      {{"a\"b\n"}, R"({})", R"(missing required path parameter "a\"b\n")"},
      {{"bookId"}, R"({"bookId":""})", R"(missing required path parameter "bookId")"},
      {{"bookId"}, R"({"bookId":[]})", R"(missing required path parameter "bookId")"},
      {{"bookId"}, R"({"bookId":[null]})", R"(missing required path parameter "bookId")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // The body could not be encoded either: the first failure is the one told.
    auto args = Args(c.args);
    // A NaN makes the body unencodable as well. The path error is still the one reported, so path
    // parameters are checked before the body.
    args["bad"] = std::nan("");
    EXPECT_EQ(DispatchUnsent("http://api.test", "POST", "/x", args, c.params).text, c.want);
  }
}

TEST(RequestUrlTest, ArgumentsCannotMoveTheRequestElsewhere) {
  struct Case {
    std::string base, path;
    const char* args;
  } cases[] = {
      {"http://127.0.0.1:8080", "{h}/x", R"({"h":"@evil.example"})"},
      {"http://api.test", "{h}/x", R"({"h":"@api.test"})"},  // same host, added credentials
      {"http://api.test", ".{h}/x", R"({"h":"evil.example"})"},
      {"http://api.test", "{h}/x", R"({"h":":9999"})"},
      {"http://api.test:80", "{h}", R"({"h":":81"})"},
      {"not a url", "/x", R"({"h":"x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.path + " " + c.args);
    auto r = DispatchUnsent(c.base, "GET", c.path, Args(c.args), {"h"});
    EXPECT_TRUE(r.text.starts_with("build request: ")) << r.text;
    EXPECT_GT(r.text.size(), std::string("build request: ").size());
  }
}

// The path and query escapers differ only on $&+:=@, which a path keeps and a query escapes, and
// on space (%20 against '+'). Both escape !*'() and the bytes NUL, newline and 0xFF one by one.
TEST(RequestUrlTest, EscapesPathSegmentsAndQueryComponents) {
  struct Case {
    std::string in, path, query;
  } cases[] = {
      {"aZ09-._~", "aZ09-._~", "aZ09-._~"},
      {" ", "%20", "+"},
      {"$&+:=@", "$&+:=@", "%24%26%2B%3A%3D%40"},
      {"/;,?#[]%", "%2F%3B%2C%3F%23%5B%5D%25", "%2F%3B%2C%3F%23%5B%5D%25"},
      {"!*'()", "%21%2A%27%28%29", "%21%2A%27%28%29"},
      {"\xC3\xA9\xFF", "%C3%A9%FF", "%C3%A9%FF"},
      {std::string("\0\n", 2), "%00%0A", "%00%0A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapePathSegment(c.in), c.path) << c.in;
    EXPECT_EQ(EscapeQueryComponent(c.in), c.query) << c.in;
  }
}

}  // namespace
}  // namespace korvel::dispatcher
