// Shortening JSON to a size without breaking it: whatever the shape, the
// text parses strictly (no broken escape, no split character) and fits; the
// longest lists keep whole leading items, long strings end in "…", and
// members after a shortened list stay.
#include "results/shorten.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "util/json_text.h"

namespace korvel::results {
namespace {

namespace bj = boost::json;

std::string Item(int i) {
  // serialize writes a parsed object compactly with members in order, so an item kept whole
  // compares equal to this text byte for byte. Item(0) is 140 bytes, and each extra digit of i
  // adds 2.
  return R"({"id":)" + std::to_string(i) + R"(,"name":"repo-)" + std::to_string(i) +
         R"(","description":")" + std::string(80, 'd') + R"(","topics":["a","b"]})";
}

std::string List(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + Item(i);
  return out + "]";
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Shortens body to max, checks that the text parses strictly and fits, and
// returns it parsed.
bj::value ShortenChecked(const std::string& body, size_t max, ShortenedJSON* got) {
  auto outline = Outline::Of(body);
  EXPECT_TRUE(outline);
  // Returning null lets the caller's checks fail instead of reading an unset result.
  if (!outline) return nullptr;
  *got = ShortenJSON(*outline, max);
  EXPECT_LE(got->text.size(), max);
  boost::system::error_code ec;
  bj::parse_options deep;
  // A limit of 100000 lets the deep-nesting case parse; boost::json's default depth limit would
  // reject it.
  deep.max_depth = 100000;
  // Strict: no invalid UTF-8, no lone surrogate.
  bj::value v = bj::parse(got->text, ec, {}, deep);
  EXPECT_FALSE(ec) << got->text.substr(0, 300);
  return v;
}

TEST(ShortenTest, ATopLevelListKeepsItsLeadingItemsWhole) {
  ShortenedJSON got;
  const std::string body = List(30);
  // At 140 to 142 bytes per item, the 1500-byte budget holds fewer than 11 of the 30.
  bj::value v = ShortenChecked(body, 1500, &got);
  ASSERT_TRUE(v.is_array());
  const bj::array& items = v.as_array();
  ASSERT_GT(items.size(), 0u);
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(bj::serialize(items[i]), Item(i));
  // The next item would not have fitted.
  EXPECT_GT(got.text.size() + 1 + Item(items.size()).size(), 1500u);
  EXPECT_TRUE(got.list_cut);
  // An empty list path means the cut list is the top-level one.
  EXPECT_EQ(got.list_path, "");
  EXPECT_EQ(got.shown_items, items.size());
  EXPECT_EQ(got.total_items, 30u);
  EXPECT_EQ(got.other_lists_cut, 0u);
  EXPECT_EQ(got.strings_cut, 0u);
}

TEST(ShortenTest, MembersAfterAWrappedListStay) {
  ShortenedJSON got;
  bj::value v = ShortenChecked(
      R"({"object":"list","data":)" + List(50) + R"(,"has_more":true,"url":"/v1/x"})", 2000, &got);
  EXPECT_EQ(v.at("has_more"), true);
  EXPECT_EQ(v.at("url"), "/v1/x");
  EXPECT_EQ(got.list_path, "data");
  EXPECT_EQ(got.shown_items, v.at("data").as_array().size());
}

TEST(ShortenTest, EveryShapeStaysValidWithinTheSize) {
  struct Case {
    const char* name;
    std::string body;
    size_t max;
  };
  const Case cases[] = {
      {"long string of two-byte characters", R"({"id":1,"text":")" + Repeat("é", 50000) + "\"}",
       1024},
      {"long string of escapes", "[\"" + Repeat("\\u00e9\\ud83d\\ude00\\n", 9000) + "\"]", 1024},
      {"top-level string", "\"" + Repeat("\xE2\x82\xAC", 9000) + "\"", 1024},
      {"object of many members",
       "{" +
           [] {
             std::string m;
             for (int i = 0; i < 5000; ++i)
               m += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":1");
             return m;
           }() +
           "}",
       1024},
      {"one huge item", "[" + std::string(R"({"a":")") + std::string(90000, 'x') + "\"}]", 1024},
      {"nested lists", "[" + List(20) + "," + List(20) + "," + List(20) + "]", 3000},
      {"deep nesting", Repeat("[", 20000) + "1" + Repeat("]", 20000), 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShortenedJSON got;
    ShortenChecked(c.body, c.max, &got);
    // Every body is far over its size, so some cut must have been made and reported.
    EXPECT_TRUE(got.list_cut || got.strings_cut > 0 || got.prefix_only);
  }
}

TEST(ShortenTest, LongStringsEndInAnEllipsis) {
  ShortenedJSON got;
  // The 40000 two-byte characters make 80000 bytes, so the body member is cut while title, which
  // comes after it, is kept.
  bj::value v = ShortenChecked(R"({"id":7,"body":")" + Repeat("é", 40000) + R"(","title":"kept"})",
                               1024, &got);
  std::string body(v.at("body").as_string());
  // The ellipsis is U+2026, E2 80 A6 in UTF-8.
  EXPECT_TRUE(body.ends_with("\xE2\x80\xA6"));
  EXPECT_EQ(v.at("title"), "kept");
  EXPECT_EQ(got.strings_cut, 1u);
  EXPECT_FALSE(got.list_cut);
}

TEST(ShortenTest, CutUTF8EndsBetweenCharacters) {
  // é takes bytes 2 and 3, so a limit of 3 stops after "ab" rather than keep half of it.
  EXPECT_EQ(CutUTF8("ab\xC3\xA9", 3), "ab");
  EXPECT_EQ(CutUTF8("ab\xC3\xA9", 4), "ab\xC3\xA9");
  // The four-byte character does not fit in 3 bytes, so nothing is kept and the x after it is lost
  // as well.
  EXPECT_EQ(CutUTF8("\xF0\x9F\x98\x80x", 3), "");
  // A limit longer than the text returns it whole.
  EXPECT_EQ(CutUTF8("abc", 10), "abc");
}

}  // namespace
}  // namespace korvel::results
