// Field selection on JSON results: dotted paths, lists, wrapped lists, and
// the paths that matched nothing.
#include "results/fields.h"

#include <gtest/gtest.h>

#include "util/json_text.h"

namespace korvel::results {
namespace {

// Each case gives a body, the dotted paths asked for, the exact compact text expected and the
// paths expected back as unmatched. The expected texts keep members in the body's order, not the
// paths' order: asking for "owner.login" then "name" yields name before owner.
TEST(FieldsTest, KeepsTheNamedFieldsInTheirOrderOfAppearance) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> paths;
    std::string want;
    std::vector<std::string> unmatched;
  };
  // owner is an object, so "owner.login" can keep part of it while "owner" alone keeps it whole
  // with both login and id.
  const std::string repo = R"({"id":1,"name":"a","owner":{"login":"o","id":2},"topics":["x"]})";
  const Case cases[] = {
      {"object", repo, {"owner.login", "name"}, R"({"name":"a","owner":{"login":"o"}})", {}},
      {"whole member", repo, {"owner"}, R"({"owner":{"login":"o","id":2}})", {}},
      {"top-level list",
       R"([{"id":1,"name":"a"},{"id":2},3])",
       {"name"},
       R"([{"name":"a"},{},3])",
       {}},
      {"wrapped list",
       R"({"total_count":2,"items":[{"id":1,"name":"a"},{"name":"b"}]})",
       {"name"},
       R"({"items":[{"name":"a"},{"name":"b"}]})",
       {}},
      {"wrapper's own member and the items'",
       R"({"has_more":true,"data":[{"id":"c1","x":1}],"url":"/v1"})",
       {"id", "has_more"},
       R"({"has_more":true,"data":[{"id":"c1"}]})",
       {}},
      {"wrapper named by the path",
       R"({"count":1,"values":[{"a":1,"b":2}]})",
       {"values.b"},
       R"({"values":[{"b":2}]})",
       {}},
      {"nested path through a list",
       R"([{"repo":{"labels":[{"n":"x","c":"f00"},{"c":"0f0"}]}}])",
       {"repo.labels.n"},
       R"([{"repo":{"labels":[{"n":"x"},{}]}}])",
       {}},
      {"unknown path",
       repo,
       {"name", "nope", "name.first", "owner.avatar"},
       R"({"name":"a"})",
       {"nope", "name.first", "owner.avatar"}},
      {"escaped member name", R"({"a\u0062":1,"c":2})", {"ab"}, R"({"a\u0062":1})", {}},
      {"not an object", "42", {"a"}, "42", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Selection works on the parsed outline, so a body that fails to parse ends the case here.
    auto outline = Outline::Of(c.body);
    ASSERT_TRUE(outline);
    SelectedFields got = SelectFields(*outline, c.paths);
    EXPECT_EQ(got.text, c.want);
    EXPECT_EQ(got.unmatched, c.unmatched);
    // Whatever members are removed, the remaining text must still parse as JSON.
    EXPECT_TRUE(json::Parse(got.text));
  }
}

// The byte bound is on the paths' summed lengths: 256 paths of 64 bytes make exactly 16384 and
// pass, while one path of 16384 plus "b" makes 16385 and is refused. An empty refusal text means
// the paths are accepted.
TEST(FieldsTest, RefusesMorePathsOrBytesThanACallTakes) {
  const std::string advice =
      " a call takes; ask for fewer, or for the object that holds the ones you need.";
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string want;
  } cases[] = {
      {"at the bounds", std::vector<std::string>(kMaxFieldPaths, std::string(64, 'a')), ""},
      {"one path too many", std::vector<std::string>(kMaxFieldPaths + 1, "a"),
       "fields names 257 paths, more than the 256" + advice},
      {"too long",
       {std::string(kMaxFieldBytes, 'a'), "b"},
       "fields takes 16385 bytes, more than the 16384" + advice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FieldsRefusal(c.paths), c.want);
  }
}

TEST(FieldsTest, StopsOnceTheCallIsCancelled) {
  std::string list = "[";
  // Each item is {"a":1,"b":2}; keeping only "a" removes ,"b":2, which is 6 bytes per item.
  for (int i = 0; i < 20000; ++i) list += std::string(i ? "," : "") + R"({"a":1,"b":2})";
  list += "]";
  auto outline = Outline::Of(list);
  ASSERT_TRUE(outline);
  Context live, cancelled;
  cancelled.Cancel();
  SelectedFields whole = SelectFields(*outline, {"a"}, &live);
  EXPECT_FALSE(whole.stopped);
  // 20000 items lose 6 bytes each, so the result is 120000 bytes shorter than the list and nothing
  // else changes.
  EXPECT_EQ(whole.text.size(), list.size() - 20000 * std::string(R"(,"b":2)").size());
  // A context cancelled before the call makes the selection report that it stopped.
  EXPECT_TRUE(SelectFields(*outline, {"a"}, &cancelled).stopped);
}

}  // namespace
}  // namespace korvel::results
