// The readers of meta-tool arguments: what each makes of members that are
// absent, of another kind, or of arguments that are not an object at all.
#include "metatools/args.h"

#include <gtest/gtest.h>

#include "facade_fixture.h"

namespace korvel::metatools {
namespace {

using testing::JSON;

TEST(ArgsTest, EachReaderTakesOnlyItsKind) {
  struct Case {
    const char* args;
    std::string_view string;
    std::vector<std::string> list;
    bool flag;
    const char* object;  // ObjectArg's answer as compact JSON
  };
  const Case cases[] = {
      {R"({"m":"x"})", "x", {"x"}, false, "{}"},
      {R"({"m":""})", "", {}, false, "{}"},
      {R"({"m":"tRUe"})", "tRUe", {"tRUe"}, true, "{}"},
      {R"({"m":true})", "", {}, true, "{}"},
      {R"({"m":false})", "", {}, false, "{}"},
      {R"({"m":["a","",7,"b",["c"]]})", "", {"a", "b"}, false, "{}"},
      {R"({"m":{"k":1}})", "", {}, false, R"({"k":1})"},
      {R"({"M":"x"})", "", {}, false, "{}"},  // names match exactly
      {R"({"m":null})", "", {}, false, "{}"},
      {R"(["m"])", "", {}, false, "{}"},
      {"null", "", {}, false, "{}"},
  };
  for (const Case& c : cases) {
    boost::json::value args = JSON(c.args);
    EXPECT_EQ(StringArg(args, "m"), c.string) << c.args;
    EXPECT_EQ(ListArg(args, "m"), c.list) << c.args;
    EXPECT_EQ(FlagArg(args, "m"), c.flag) << c.args;
    EXPECT_EQ(boost::json::serialize(ObjectArg(args, "m")), c.object) << c.args;
  }
}

TEST(ArgsTest, AsObjectCopiesAnObjectOnly) {
  EXPECT_EQ(boost::json::serialize(AsObject(JSON(R"({"a":[1],"b":"2"})"))), R"({"a":[1],"b":"2"})");
  for (const char* args : {"null", "[]", R"("{\"a\":1}")", "7"}) {
    EXPECT_TRUE(AsObject(JSON(args)).empty()) << args;
  }
}

}  // namespace
}  // namespace korvel::metatools
