#include "catalog/argument_names.h"

#include <gtest/gtest.h>

#include "util/json_text.h"

namespace korvel::catalog {
namespace {

TEST(ArgumentNamesTest, PortableForms) {
  struct Case {
    std::string_view name, want;
  };
  const Case cases[] = {
      {"EndTime<", "EndTime_lt"},
      {"StartTime>", "StartTime_gt"},
      {"DateCreated<=", "DateCreated_le"},
      {"a!=b", "a_ne_b"},
      {"page[size]", "page_size"},
      {"filter[a][b]", "filter_a_b"},
      {"ids[]", "ids"},
      {"$top", "top"},
      {"<x", "lt_x"},
      {"na\xc3\xafve name", "na_ve_name"},
      {"a.b-c_d", "a.b-c_d"},
      {"[]", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PortableArgumentName(c.name), c.want) << c.name;
}

TEST(ArgumentNamesTest, AliasesAvoidEveryNameAndEachOther) {
  const std::string long_name = std::string(70, 'a');
  // "ids[]" would be "ids", which is taken; "a b" and "a+b" share "a_b".
  std::vector<ArgumentAlias> aliases =
      ArgumentAliases({"", "EndTime<", "a b", "a+b", long_name, "ids", "ids[]", "ok"});
  std::vector<std::string> names, forms;
  for (const ArgumentAlias& a : aliases) {
    names.push_back(a.name);
    forms.push_back(a.alias);
    EXPECT_TRUE(IsPortableArgumentName(a.alias)) << a.name << " -> " << a.alias;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"", "EndTime<", "a b", "a+b", long_name, "ids[]"}));
  EXPECT_EQ(forms[1], "EndTime_lt");
  EXPECT_TRUE(forms[2].starts_with("a_b_")) << forms[2];
  EXPECT_TRUE(forms[3].starts_with("a_b_")) << forms[3];
  EXPECT_NE(forms[2], forms[3]);
  EXPECT_EQ(forms[4].size(), 64u);
  EXPECT_TRUE(forms[5].starts_with("ids_")) << forms[5];
  // The same names give the same aliases at every reading.
  EXPECT_EQ(ArgumentAliases({"", "EndTime<", "a b", "a+b", long_name, "ids", "ids[]", "ok"}),
            aliases);
  EXPECT_TRUE(ArgumentAliases({"a", "b.c"}).empty());
}

TEST(ArgumentNamesTest, RealNamesTakeEitherNameAndTheOwnNameWins) {
  const std::vector<ArgumentAlias> aliases = {{"EndTime<", "EndTime_lt"},
                                              {"page[size]", "page_size"}};
  auto args = json::Parse(R"({"EndTime_lt":"2024","page[size]":5,"page_size":9,"other":true})");
  EXPECT_EQ(json::Write(RealArgumentNames(args->get_object(), aliases)).value(),
            R"({"EndTime\u003c":"2024","other":true,"page[size]":5})");
}

}  // namespace
}  // namespace korvel::catalog
