// The words that queries and operations are compared by: how texts are cut,
// folded and stemmed, and which action words stand for which methods.
#include "search/search_words.h"

#include <gtest/gtest.h>

namespace korvel::search {
namespace {

TEST(SearchWordsTest, SplitsFoldsAndStems) {
  EXPECT_EQ(SplitWords("createWidget HTTPServer v2beta1 list_users /a-b.c:D ÉtéCafé"),
            (std::vector<std::string>{"create", "widget", "http", "server", "v", "2", "beta", "1",
                                      "list", "users", "a", "b", "c", "d", "été", "café"}));
  EXPECT_EQ(SplitWords("a\u2014b\u00a0c"), (std::vector<std::string>{"a", "b", "c"}));
  struct Case {
    const char* word;
    const char* stem;
  };
  const Case cases[] = {
      {"widgets", "widget"}, {"policies", "policy"}, {"boxes", "box"},     {"addresses", "address"},
      {"status", "status"},  {"statuses", "status"}, {"created", "creat"}, {"creating", "creat"},
      {"create", "creat"},   {"mapping", "map"},     {"billing", "bill"},  {"string", "string"},
      {"need", "need"},      {"cases", "cas"},       {"case", "cas"},      {"bus", "bus"},
      {"café", "café"},      {"v2s", "v2s"},
  };
  for (const Case& c : cases) EXPECT_EQ(Stem(c.word), c.stem) << c.word;
  EXPECT_EQ(SearchWords("Send the messages to my users"),
            (std::vector<std::string>{"send", "messag", "user"}));
}

TEST(SearchWordsTest, ActionWordsMeanMethods) {
  EXPECT_EQ(VerbOf("creates"), Verb::kCreate);
  EXPECT_EQ(VerbOf("listing"), Verb::kRead);
  EXPECT_EQ(VerbOf("removed"), Verb::kDelete);
  EXPECT_EQ(VerbOf("rename"), Verb::kUpdate);
  EXPECT_EQ(VerbOf("settings"), Verb::kNone);  // no form of set
  EXPECT_EQ(VerbOf("widget"), Verb::kNone);
}

}  // namespace
}  // namespace korvel::search
