/*
 * Tests the JSON text helpers: FormatNumber's rendering of doubles, and Write's key sorting,
 * escaping and refusal of non-finite numbers. Also covered are Compact's validation and token
 * preservation, Pretty's re-indenting and its depth limit, and Parse's reading of lone surrogate
 * escapes.
 */
#include "util/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvel::json {
namespace {

// The cases straddle the switch to exponent notation: 1e20 prints every digit while 1e21 uses an
// exponent, and 1e-6 stays plain while 1.5e-7 does not; -0.0 prints as 0.
TEST(FormatNumber, FollowsECMAScriptNumberToString) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {3, "3"},
      {-3, "-3"},
      {0.5, "0.5"},
      {1e6, "1000000"},
      {2.5e6, "2500000"},
      {999999, "999999"},
      {123.456, "123.456"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "0.000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-1.25e-10, "-1.25e-10"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.in), c.want) << c.in;
}

TEST(Write, SortsKeysEscapesAndFormatsNumbers) {
  auto v = Parse(R"({"b":[1,2.5,true,null],"a":{"z":1,"\u00e9":"<b> & co"},"A":"x\u2028y\u0001"})");
  ASSERT_TRUE(v);
  auto out = Write(*v);
  ASSERT_TRUE(out);
  // Keys sort bytewise, so "A" precedes "a" precedes "b", and inside "a" the key z precedes the
  // non-ASCII key. The characters < > & and the control and separator characters are escaped,
  // while non-ASCII text is written as raw UTF-8.
  EXPECT_EQ(
      *out,
      "{\"A\":\"x\\u2028y\\u0001\",\"a\":{\"z\":1,\"\xc3\xa9\":\"\\u003cb\\u003e \\u0026 co\"},"
      "\"b\":[1,2.5,true,null]}");
  // With both options off, insertion order and the raw HTML characters survive.
  auto unsorted = Write(*v, {.sort_keys = false, .escape_html = false});
  ASSERT_TRUE(unsorted);
  EXPECT_EQ(unsorted->substr(0, 5), "{\"b\":");
  EXPECT_NE(unsorted->find("<b> & co"), std::string::npos);
}

TEST(Write, ControlCharactersAndInvalidUTF8) {
  boost::json::value v = boost::json::string("q\"\\\b\t\n\f\r\x1f \xff\xc3(ok\xe2\x82\xac");
  EXPECT_EQ(*Write(v), "\"q\\\"\\\\\\b\\t\\n\\f\\r\\u001f \\ufffd\\ufffd(ok\xe2\x82\xac\"");
}

TEST(Write, FailsOnNaNAndInfinities) {
  boost::json::object o;
  o["x"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Write(o).error().message(), "json: unsupported value: NaN");
  EXPECT_EQ(Write(boost::json::value(INFINITY)).error().message(), "json: unsupported value: +Inf");
  EXPECT_EQ(Write(boost::json::value(-INFINITY)).error().message(),
            "json: unsupported value: -Inf");
}

TEST(Compact, KeepsTokensAndOrder) {
  EXPECT_EQ(*Compact(" { \"b\" : [ 1.50 , 1e2 ] ,\n\"a\":\"x y\\u0041\" } \n"),
            "{\"b\":[1.50,1e2],\"a\":\"x y\\u0041\"}");
  // Rejected inputs cover: empty, unclosed, trailing comma, missing colon, leading zero, bare dot,
  // truncated literal, raw control character, two values, extra brace and unknown escape.
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "tru", "\"a\x01\"", "1 2",
                          "{\"a\":1}}", "\"\\x\""}) {
    EXPECT_FALSE(Compact(bad)) << bad;
  }
}

TEST(Pretty, ReindentsWithoutReencoding) {
  EXPECT_EQ(Pretty("{\"a\":[1,2],\"b\":{}}"), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
  EXPECT_EQ(Pretty("  [ 1.0e3 , \"\\u00e9\" , [ ] ]\n"), "[\n  1.0e3,\n  \"\\u00e9\",\n  []\n]\n");
  EXPECT_EQ(Pretty("42"), "42");
  // Text that is not a single JSON value comes back unchanged rather than failing.
  EXPECT_EQ(Pretty("{\"a\":1} x"), "{\"a\":1} x");
  EXPECT_EQ(Pretty("<html>"), "<html>");
  EXPECT_EQ(Pretty(""), "");
}

TEST(Pretty, DeepNestingIsBoundedAndNeverRecursive) {
  std::string unclosed(100000, '[');
  // Unclosed nesting far beyond kMaxDepth is returned as is by Pretty and rejected by Compact and
  // Parse.
  EXPECT_EQ(Pretty(unclosed), unclosed);
  EXPECT_FALSE(Compact(unclosed));
  EXPECT_FALSE(Parse(unclosed));

  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::string ok = nested(kMaxDepth);
  std::string pretty = Pretty(ok);
  // At exactly kMaxDepth the text is re-indented, two spaces per level.
  EXPECT_EQ(pretty.substr(0, 7), "[\n  [\n ");
  EXPECT_EQ(pretty.substr(pretty.size() - 7), "]\n  ]\n]");
  // Deeper text is still valid JSON and compacts, but is not re-indented.
  std::string deep = nested(100000);
  EXPECT_EQ(*Compact(deep), deep);
  EXPECT_EQ(Pretty(deep), deep);
  // One extra closing bracket makes the text invalid.
  EXPECT_FALSE(Compact(deep + "]"));
}

}  // namespace
}  // namespace korvel::json

namespace korvel::json {
namespace {

TEST(Parse, LoneSurrogateEscapesReadAsReplacementCharacter) {
  struct Case {
    const char* in;
    const char* want;  // the string value's bytes
  } cases[] = {
      {R"("a\ud800b")",
       "a\xef\xbf\xbd"
       "b"},
      {R"("\udc00")", "\xef\xbf\xbd"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // a pair stays a pair
      {R"("\\ud800")", "\\ud800"},                // an escaped backslash is no escape
  };
  for (const auto& c : cases) {
    auto v = Parse(c.in);
    ASSERT_TRUE(v) << c.in;
    EXPECT_EQ(v->as_string(), c.want) << c.in;
  }
  // Trailing text after a valid string still fails the parse.
  EXPECT_FALSE(Parse(R"("\ud800" x)"));
}

}  // namespace
}  // namespace korvel::json
