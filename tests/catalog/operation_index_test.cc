// The operation index: names and categories as built from specs, and
// categories taken from paths when the tags sort nothing.
#include "catalog/operation_index.h"

#include <gtest/gtest.h>

#include "catalog/categories.h"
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
  EXPECT_EQ(index->names, (std::vector<std::string>{"a", "b", "b", "c"}));
  EXPECT_EQ(index->tags, (std::vector<std::string>{"other", "x", "y"}));
  EXPECT_EQ(index->by_tag.at("x"), (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(index->by_tag.at("other"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(index->Find("b")->spec.path, "/b2");  // the later spec wins
  EXPECT_EQ(index->by_name.size(), 3u);

  auto empty = BuildOperationIndex({});
  EXPECT_TRUE(empty->names.empty());
  EXPECT_TRUE(empty->tags.empty());
}

TEST(CategoriesTest, ComeFromPathsWhenTagsSortNothing) {
  auto untagged = BuildOperationIndex({
      Spec("a", "GET", "/api/v1/customers", {}),
      Spec("b", "GET", "/api/v1/customers/{id}", {}),
      Spec("c", "POST", "/api/v1/orders/{id}/refunds", {}),
      Spec("d", "GET", "/api/v1/{id}", {}),
  });
  EXPECT_EQ(untagged->tags, (std::vector<std::string>{"customers", "orders", "other"}));
  EXPECT_EQ(untagged->by_tag.at("customers"), (std::vector<std::string>{"a", "b"}));

  // One tag over half of more than 100 operations sorts nothing; at 100
  // operations the tags stay.
  for (int count : {100, 101}) {
    std::vector<specloader::ToolSpec> specs;
    for (int i = 0; i < count; ++i) {
      specs.push_back(Spec("op" + std::to_string(i), "GET", i % 2 ? "/v2/things/{id}" : "/v2/stuff",
                           {i < 60 ? "api" : "misc"}));
    }
    auto index = BuildOperationIndex(std::move(specs));
    std::vector<std::string> want = count > 100 ? std::vector<std::string>{"stuff", "things"}
                                                : std::vector<std::string>{"api", "misc"};
    EXPECT_EQ(index->tags, want) << count;
  }
  // Paths that share their only literal segment keep it as the category.
  std::vector<specloader::ToolSpec> shared = {Spec("a", "GET", "/users"),
                                              Spec("b", "GET", "/users/{id}/posts")};
  EXPECT_EQ(CommonPathPrefix(shared), 0u);
  EXPECT_EQ(PathCategory("/2010-04-01/Accounts/{sid}/Calls", 0), "Accounts");
}

}  // namespace
}  // namespace korvel::catalog
