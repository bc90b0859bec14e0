/*
 * Tests SimplePattern, a parser for a small regular-expression subset. Parse gives an empty
 * optional for syntax outside the subset. Sample(min, max) writes a shortest string within those
 * length bounds, or nothing when no such string is possible. Matches searches anywhere in the text
 * unless the pattern is anchored. Each sample is checked against Matches on the same pattern, so
 * the two stay consistent.
 */
#include "metatools/simple_pattern.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel::metatools {
namespace {

// As the max of Sample, this sets no upper length limit.
constexpr size_t kAny = std::numeric_limits<size_t>::max();

TEST(SimplePatternTest, SamplesAreShortAndMatch) {
  struct Case {
    const char* pattern;
    size_t min;
    size_t max;
    const char* want;  // null: no sample
  } cases[] = {
      {"^[a-z]+$", 0, kAny, "a"},
      {R"(^\d{3}$)", 0, kAny, "000"},
      {"^[A-Z]{2}$", 0, kAny, "AA"},
      {"^se(-[a-z0-9]+)+$", 0, kAny, "se-a"},
      {"^[a-zA-Z0-9_-]*$", 0, kAny, "a"},  // a star is taken once
      {R"(^\+[1-9]\d{1,14}$)", 0, kAny, "+10"},
      {R"(^-?\d{1,3}(?:\.\d{0,2})?$)", 0, kAny, "0"},
      {"(stable|[0-9]+)(-.*)?", 0, kAny, "stable"},  // not anchored
      {"[^:]*:[^:]*", 0, kAny, "a:a"},
      {"^[b-d][^a-z0-9]$", 0, kAny, "bA"},
      {R"(^\s\S\w\W\D[\d_]$)", 0, kAny, " aa-a0"},
      {R"(^\.\-\$\x41\u00e9[\]\\]$)", 0, kAny, ".-$A\u00e9]"},
      {"^(?:ab|c)*?x{2,}$", 0, kAny, "abxx"},
      // Lengths: repetitions grow to the minimum, optional parts go for
      // the maximum.
      {"^[a-z]+$", 5, kAny, "aaaaa"},
      {"^[a-z]{2,4}-?$", 3, kAny, "aaa"},
      {"^x(ab)*$", 4, kAny, "xabab"},
      {"^[a-z]*$", 0, 0, ""},
      {"^[a-z]+$", 0, 0, nullptr},
      {R"(^\d{3}$)", 4, kAny, nullptr},
      {"^[a-z]{300}$", 0, kAny, nullptr},  // longer than any example string
      // What parses but writes nothing that matches.
      {"^a^b", 0, kAny, nullptr},
      {"a$b", 0, kAny, nullptr},
      {"[]", 0, kAny, nullptr},
  };
  // A repetition grows in whole units until it reaches the minimum: for "^x(ab)*$" with min 4,
  // "xab" has length 3, so one more unit gives "xabab" of length 5.
  for (const Case& c : cases) {
    std::optional<SimplePattern> p = SimplePattern::Parse(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    std::optional<std::string> got = p->Sample(c.min, c.max);
    // A null want means Sample must return nothing for that pattern and those bounds.
    if (c.want == nullptr) {
      EXPECT_FALSE(got) << c.pattern << " gave " << got.value_or("");
      continue;
    }
    ASSERT_TRUE(got) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern;
    // A sample must match its own pattern, not merely equal the expected string.
    EXPECT_TRUE(p->Matches(*got)) << c.pattern;
  }
}

TEST(SimplePatternTest, SyntaxOutsideTheSubsetDoesNotParse) {
  for (const char* pattern : {"(?=a)b", "(?<name>a)", R"(\bword)", R"((a)\1)", R"(\p{L})",
                              R"(\A[a-z]\Z)", "a{,2}", "a{3,2}", "a{1001}", "[a-", "[z-a]", "[\\D]",
                              "(a", "a)", "*a", "a**", "^*", "\\", "\xff"}) {
    // Each of these must fail to parse as a whole, rather than be parsed in part.
    EXPECT_FALSE(SimplePattern::Parse(pattern)) << pattern;
  }
}

TEST(SimplePatternTest, MatchesAnywhereUnlessAnchored) {
  struct Case {
    const char* pattern;
    const char* text;
    bool want;
  } cases[] = {
      {"^[a-z]+$", "abc", true},
      {"^[a-z]+$", "ab1", false},
      {"[0-9]", "x1y", true},
      {"^(a|bc)+$", "abca", true},
      {"^(a|bc)+$", "abcb", false},
      {"^a{2,3}$", "aaaa", false},
      {"^.$", "\n", false},
      {"^.$", "\u00e9", true},  // one code point
      {"^(?:x?){3}$", "", true},
      {"^(a*)*$", "aaaa", true},
      // Exponential for a backtracking search: given up, which is no match.
      {"^(a*)*b$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
      {"^[a-z]+$", "\xff", false},
  };
  for (const Case& c : cases) {
    std::optional<SimplePattern> p = SimplePattern::Parse(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    // A match uses the whole text when anchored and any substring otherwise.
    EXPECT_EQ(p->Matches(c.text), c.want) << c.pattern << " on " << c.text;
  }
}

}  // namespace
}  // namespace korvel::metatools
