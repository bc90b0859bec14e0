#include "util/text.h"

#include <gtest/gtest.h>

#include "util/json_text.h"
#include "util/value_text.h"

namespace korvel {
namespace {

TEST(Text, TrimSpaceUsesUnicodeWhiteSpace) {
  EXPECT_EQ(text::TrimSpace(" \t\n x y \r\n"), "x y");
  EXPECT_EQ(text::TrimSpace("\xc2\xa0\xe3\x80\x80x\xe2\x80\x83"),
            "x");  // NBSP, ideographic, em space
  EXPECT_EQ(text::TrimSpace(" \n "), "");
  EXPECT_EQ(text::TrimSpace("\xe2\x80\x8bx"),
            "\xe2\x80\x8bx");  // zero-width space is not white space
}

TEST(Text, LowerAndFold) {
  EXPECT_EQ(text::ToLower("USERS \xc3\x84\xce\xa3\xd0\x96"), "users \xc3\xa4\xcf\x83\xd0\xb6");
  EXPECT_EQ(text::AsciiLower("Basic \xc3\x84\xe2\x84\xaa"), "basic \xc3\x84\xe2\x84\xaa");
  EXPECT_TRUE(text::EqualFold("Users", "uSERS"));
  EXPECT_TRUE(text::EqualFold("\xc3\x84pfel", "\xc3\xa4PFEL"));
  EXPECT_TRUE(text::EqualFold("\xe2\x84\xaa", "k"));  // Kelvin sign
  EXPECT_FALSE(text::EqualFold("user", "users"));
}

TEST(Text, QuoteLikePercentQ) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"pet", "\"pet\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {"\x01\x7f", "\"\\x01\\x7f\""},
      {"caf\xc3\xa9 \xe2\x80\x94", "\"caf\xc3\xa9 \xe2\x80\x94\""},
      {"\xff", "\"\\xff\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      // Format characters and private use are not printable, though the C
      // library counts them as such.
      {"x\xe2\x80\x8b", "\"x\\u200b\""},                           // zero width space
      {"\xef\xbb\xbf", "\"\\ufeff\""},                             // byte order mark
      {"\xd8\x9c\xe2\x81\xa6", "\"\\u061c\\u2066\""},              // direction marks
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},                     // language tag
      {"\xee\x80\x80\xf3\xb0\x80\x80", "\"\\ue000\\U000f0000\""},  // private use
      {"a\xcc\x80\xe3\x85\xa4", "\"a\xcc\x80\xe3\x85\xa4\""},      // a mark and a letter stay
  };
  for (const auto& c : cases) EXPECT_EQ(text::Quote(c.in), c.want) << c.in;
}

TEST(Text, ToValidUTF8ReplacesEachBadByte) {
  EXPECT_EQ(text::ToValidUTF8("a\xff\xfe"
                              "b\xe2\x82"),
            "a\xef\xbf\xbd\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(text::ToValidUTF8("\xed\xa0\x80"),
            "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
}

TEST(Text, ClipCutsAfterCodePointsNeverInsideOne) {
  const std::string e = "\u00e9", dots = "\u2026";
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc" + dots},
      {e + e + e, 3, e + e + e},
      {e + e + e + e, 3, e + e + e + dots},
      {"a\xff\xfe"
       "b",
       2, "a\xff" + dots},  // an invalid byte is one code point
      {"ab\xe2\x82\xac", 2, "ab" + dots},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Clip(c.in, c.max), c.want) << c.in;
  EXPECT_EQ(text::Clip(std::string(201, 'x')), std::string(200, 'x') + dots);
}

TEST(ValueText, WritesArgumentValues) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {"\"a b\"", "a b"},
      {"true", "true"},
      {"null", "null"},
      {"1000000", "1000000"},
      {"1e6", "1000000"},
      {"0.5", "0.5"},
      {"-7", "-7"},
      {"[1,\"x\"]", "[1,\"x\"]"},
      {"{\"b\":1,\"a\":\"<\"}", "{\"a\":\"\\u003c\",\"b\":1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueText(*json::Parse(c.json)), c.want) << c.json;
}

}  // namespace
}  // namespace korvel
