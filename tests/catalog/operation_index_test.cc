// The operation index: names and categories as built from specs, a name of
// its own for each operation, and categories taken from paths where the
// tags sort nothing.
#include "catalog/operation_index.h"

#include <gtest/gtest.h>

#include <map>

#include "catalog/categories.h"
#include "catalog/operation_names.h"
#include "catalog/spec_helpers.h"

namespace korvel::catalog {
namespace {

using testing::Spec;

TEST(OperationIndexTest, IndexesNamesAndCategories) {
  auto index = BuildOperationIndex({
      Spec("b", "GET", "/b1", {"x", "y"}),
      Spec("a", "GET", "/a", {}),
      Spec("b", "GET", "/b2", {"x"}),
      Spec("c", "GET", "/c", {"other"}),
  });
  EXPECT_EQ(index->names, (std::vector<std::string>{"a", "b", "b_79136622", "c"}));
  EXPECT_EQ(index->tags, (std::vector<std::string>{"other", "x", "y"}));
  EXPECT_EQ(index->by_tag.at("x"), (std::vector<std::string>{"b", "b_79136622"}));
  EXPECT_EQ(index->by_tag.at("other"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(index->Find("b")->spec.path, "/b1");  // the first keeps the name
  EXPECT_EQ(index->Find("b_79136622")->spec.path, "/b2");
  EXPECT_EQ(index->by_name.size(), 4u);

  auto empty = BuildOperationIndex({});
  EXPECT_TRUE(empty->names.empty());
  EXPECT_TRUE(empty->tags.empty());
}

// Each name to its operation ("METHOD path", and " as " its tool name when
// that is an alias).
std::map<std::string, std::string> Operations(const OperationIndex& index) {
  std::map<std::string, std::string> out;
  for (const auto& [name, op] : index.by_name) {
    out[name] = op->spec.method + " " + op->spec.path;
    if (op->tool_name != name) out[name] += " as " + op->tool_name;
  }
  return out;
}

TEST(OperationNamesTest, LaterOperationsOfANameTakeNamesOfTheirOwn) {
  const std::string long_name(64, 'n');
  struct Case {
    const char* name;
    std::vector<specloader::ToolSpec> specs;  // in document order
    std::map<std::string, std::string> want;
    std::vector<std::string> lines;  // the log line of each renamed operation
  } cases[] = {
      {"the first in document order keeps the name",
       {Spec("getAlpha", "GET", "/alpha/{id}"), Spec("getAlpha", "GET", "/slip")},
       {{"getAlpha", "GET /alpha/{id}"}, {"getAlpha_624cfe88", "GET /slip"}},
       {"spec: operations GET /alpha/{id} and GET /slip are both named getAlpha; GET /slip is "
        "now getAlpha_624cfe88"}},
      {"document order, not path order",
       {Spec("getAlpha", "GET", "/slip"), Spec("getAlpha", "GET", "/alpha/{id}")},
       {{"getAlpha", "GET /slip"}, {"getAlpha_21533c60", "GET /alpha/{id}"}},
       {"spec: operations GET /slip and GET /alpha/{id} are both named getAlpha; GET /alpha/{id} "
        "is now getAlpha_21533c60"}},
      {"three of one name: each later one from its own method and path",
       {Spec("x", "GET", "/b"), Spec("x", "GET", "/slip"), Spec("x", "DELETE", "/x")},
       {{"x", "GET /b"}, {"x_624cfe88", "GET /slip"}, {"x_cc9d2101", "DELETE /x"}},
       {"spec: operations GET /b and GET /slip are both named x; GET /slip is now x_624cfe88",
        "spec: operations GET /b and DELETE /x are both named x; DELETE /x is now x_cc9d2101"}},
      {"a derived name another operation has: the next attempt",
       {Spec("x", "GET", "/b"), Spec("x", "GET", "/slip"), Spec("x_624cfe88", "POST", "/alpha")},
       {{"x", "GET /b"}, {"x_3147a500", "GET /slip"}, {"x_624cfe88", "POST /alpha"}},
       {"spec: operations GET /b and GET /slip are both named x; GET /slip is now x_3147a500"}},
      {"a name clients refuse: derived in the alias form",
       {Spec("repos/get", "GET", "/b"), Spec("repos/get", "GET", "/slip")},
       {{"repos/get", "GET /b as repos_get"}, {"repos_get_624cfe88", "GET /slip"}},
       {"spec: operations GET /b and GET /slip are both named repos/get; GET /slip is now "
        "repos_get_624cfe88"}},
      {"a long name is cut to fit",
       {Spec(long_name, "GET", "/b"), Spec(long_name, "GET", "/slip")},
       {{long_name, "GET /b"}, {std::string(55, 'n') + "_624cfe88", "GET /slip"}},
       {"spec: operations GET /b and GET /slip are both named " + long_name +
        "; GET /slip is now " + std::string(55, 'n') + "_624cfe88"}},
  };
  for (const Case& c : cases) {
    auto index = BuildOperationIndex(c.specs);
    EXPECT_EQ(Operations(*index), c.want) << c.name;
    std::vector<std::string> lines;
    for (const Renamed& renamed : index->renamed) lines.push_back(RenamedLine(renamed));
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(Operations(*BuildOperationIndex(c.specs)), c.want) << c.name << ", read again";
  }
}

TEST(OperationNamesTest, DerivedNamesOutlastChangesElsewhere) {
  std::vector<specloader::ToolSpec> specs = {Spec("getAlpha", "GET", "/alpha/{id}"),
                                             Spec("getAlpha", "GET", "/slip")};
  specs.insert(specs.begin() + 1, Spec("listBeta", "GET", "/beta"));
  specs.push_back(Spec("getAlpha_x", "GET", "/alpha/x"));
  auto index = BuildOperationIndex(specs);
  EXPECT_EQ(index->Find("getAlpha_624cfe88")->spec.path, "/slip");
  EXPECT_EQ(index->Find("getAlpha")->spec.path, "/alpha/{id}");
}

// count operations named name0, name1, ... at path with tags.
void Add(std::vector<specloader::ToolSpec>& specs, int count, const std::string& name,
         const std::string& path, const std::vector<std::string>& tags) {
  for (int i = 0; i < count; ++i)
    specs.push_back(Spec(name + std::to_string(i), "GET", path, tags));
}

// count operations, 60% of them tagged api and spread over four paths:
// things, stuff, api (the tag's own segment) and Misc (the other tag's,
// in another letter case); the rest tagged misc.
std::vector<specloader::ToolSpec> OneTagOverHalf(int count) {
  std::vector<specloader::ToolSpec> specs;
  const char* paths[] = {"/v2/things/{id}", "/v2/stuff", "/v2/api/keys", "/v2/Misc/{id}"};
  for (int i = 0; i < count; ++i) {
    bool api = i < count * 6 / 10 + 1;
    specs.push_back(Spec("op" + std::to_string(i), "GET", api ? paths[i % 4] : "/v2/misc",
                         {api ? "api" : "misc"}));
  }
  return specs;
}

// The shape: 122 operations in 11 tags, 85 of them tagged bulk
// under /api/v1/bulk, and two Pets operations under /owners/{ownerId}/pets.
std::vector<specloader::ToolSpec> BulkAndTen() {
  std::vector<specloader::ToolSpec> specs;
  Add(specs, 3, "pets", "/api/v1/pets/{id}", {"Pets"});
  Add(specs, 2, "ownerPets", "/api/v1/owners/{ownerId}/pets", {"Pets"});
  for (const char* tag : {"Owners", "Users", "Orders", "Stores", "Payments"}) {
    Add(specs, 4, tag, std::string("/api/v1/") + tag, {tag});
  }
  for (const char* tag : {"Vets", "Visits", "Reviews", "Inventory"}) {
    Add(specs, 3, tag, std::string("/api/v1/") + tag, {tag});
  }
  for (const char* item : {"pets", "users", "orders", "stores", "visits"}) {
    Add(specs, 17, std::string("bulk_") + item, std::string("/api/v1/bulk/") + item, {"bulk"});
  }
  return specs;
}

// Category to the number of operations filed under it.
std::map<std::string, size_t> Sizes(const OperationIndex& index) {
  std::map<std::string, size_t> out;
  for (const auto& [tag, names] : index.by_tag) out[tag] = names.size();
  return out;
}

TEST(CategoriesTest, TagsUnlessTheyCarryNoGrouping) {
  using enum CategorySource;
  struct Case {
    const char* name;
    std::vector<specloader::ToolSpec> specs;
    CategorySource source;
    std::map<std::string, size_t> want;
  } cases[] = {
      {"no tags: paths",
       testing::UntaggedSpecs(),
       kAuto,
       {{"customers", 2}, {"orders", 1}, {"other", 1}}},
      {"one tag over half of 101: its operations split by path",
       OneTagOverHalf(101),
       kAuto,
       {{"api", 15}, {"misc", 55}, {"stuff", 15}, {"things", 16}}},
      {"one tag over half of 100: tags", OneTagOverHalf(100), kAuto, {{"api", 61}, {"misc", 39}}},
      {"85 bulk of 122 under /bulk: the 11 tags",
       BulkAndTen(),
       kAuto,
       {{"Inventory", 3},
        {"Orders", 4},
        {"Owners", 4},
        {"Payments", 4},
        {"Pets", 5},
        {"Reviews", 3},
        {"Stores", 4},
        {"Users", 4},
        {"Vets", 3},
        {"Visits", 3},
        {"bulk", 85}}},
      {"tags: no tags is other", testing::UntaggedSpecs(), kTags, {{"other", 4}}},
      {"tags: one tag over half stays", OneTagOverHalf(101), kTags, {{"api", 61}, {"misc", 40}}},
      {"paths: whatever the tags",
       {Spec("a", "GET", "/v1/customers", {"Sales"}),
        Spec("b", "GET", "/v1/orders/{id}", {"Sales"}), Spec("c", "GET", "/v1/orders")},
       kPaths,
       {{"customers", 1}, {"orders", 2}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sizes(*BuildOperationIndex(c.specs, {}, c.source)), c.want) << c.name;
  }
  auto bulk = BuildOperationIndex(BulkAndTen());
  EXPECT_EQ(bulk->by_tag.at("Pets"),
            (std::vector<std::string>{"ownerPets0", "ownerPets1", "pets0", "pets1", "pets2"}));
}

TEST(CategoriesTest, PathCategories) {
  // Paths that share their only literal segment keep it as the category.
  std::vector<specloader::ToolSpec> shared = {Spec("a", "GET", "/users"),
                                              Spec("b", "GET", "/users/{id}/posts")};
  EXPECT_EQ(CommonPathPrefix(shared), 0u);
  EXPECT_EQ(PathCategory("/2010-04-01/Accounts/{sid}/Calls", 0), "Accounts");
  EXPECT_EQ(PathCategory("/v1/{id}", 0), "other");
}

}  // namespace
}  // namespace korvel::catalog
