/*
 * Checks the exact text of Search over an operation index built from specs. The no-argument
 * overview counts operations per category, with untagged operations under "other" and categories
 * listed as byte-ordered, case-sensitive tags. A category argument matches tags whole and
 * case-folded, and a query matches words of names and descriptions. An empty index answers the
 * same whatever the arguments, and a category listing stops after eighty lines.
 */
#include "metatools/search_operations.h"

#include <gtest/gtest.h>

#include "catalog/operation_index.h"
#include "facade_fixture.h"

namespace korvel::metatools {
namespace {

using catalog::BuildOperationIndex;
using catalog::OperationIndex;
using testing::JSON;
using testing::Spec;

constexpr const char* kHint =
    "\nUse describeOperation(name) for arguments, callOperation(name, arguments) to run.";

// Tags differ only in case (users and Users, Other and the untagged ping's other). Descriptions
// start with blank or space-padded lines, and each listing shows the first line that has text.
std::shared_ptr<const OperationIndex> Users() {
  return BuildOperationIndex({
      Spec("listUsers", "GET", "/users", {"users"}, "List users.\n\nPaged by cursor."),
      Spec("getUser", "GET", "/users/{id}", {"users", "admin"}, "  \n Fetch one user. \nMore"),
      Spec("ping", "GET", "/ping", {}, ""),
      Spec("health", "GET", "/health", {"Other"}, " \n\t "),
      Spec("users", "POST", "/users", {"Users"}, "List everything"),
  });
}

TEST(SearchTest, AnswersByteForByte) {
  auto index = Users();
  struct Case {
    const char* name;
    const char* args;
    std::string want;
  };
  // There are five categories: Other, Users, admin, other (ping, which has no tag) and users with
  // listUsers and getUser.
  const std::string overview =
      "5 operations in 5 categories. Call searchOperations with a category or query to drill "
      "in.\n\nCategories:\n  Other (1)\n  Users (1)\n  admin (1)\n  other (1)\n  users (2)\n";
  const std::string no_match =
      "No operations matched. Call searchOperations with no arguments to see the categories.";
  // The folded category users gathers users and Users, three operations listed by name. A
  // several-word query lists listUsers, getUser, users, an order other than by name.
  const Case cases[] = {
      {"no arguments", "{}", overview},
      {"arguments not an object", "[1]", overview},
      {"blank query", R"({"query":"   "})", overview},
      {"wrong types", R"({"query":5,"category":true})", overview},
      {"query in capitals", R"({"query":"LISTUSERS"})",
       "1 operation(s):\n  listUsers \u2014 GET /users \u2014 List users.\n" + std::string(kHint)},
      {"category folds case", R"({"category":" USERS "})",
       "3 operation(s):\n  getUser \u2014 GET /users/{id} \u2014 Fetch one user.\n"
       "  listUsers \u2014 GET /users \u2014 List users.\n"
       "  users \u2014 POST /users \u2014 List everything\n" +
           std::string(kHint)},
      {"other holds untagged and Other", R"({"category":"other"})",
       "2 operation(s):\n  health \u2014 GET /health\n  ping \u2014 GET /ping\n" +
           std::string(kHint)},
      {"category and query", R"({"category":"users","query":"fetch"})",
       "1 operation(s):\n  getUser \u2014 GET /users/{id} \u2014 Fetch one user.\n" +
           std::string(kHint)},
      {"query across name and description", R"({"query":"users list every"})",
       "3 operation(s):\n  listUsers \u2014 GET /users \u2014 List users.\n"
       "  getUser \u2014 GET /users/{id} \u2014 Fetch one user.\n"
       "  users \u2014 POST /users \u2014 List everything\n" +
           std::string(kHint)},
      {"query in later description lines", R"({"query":"cursor"})",
       "1 operation(s):\n  listUsers \u2014 GET /users \u2014 List users.\n" + std::string(kHint)},
      {"unknown category", R"({"category":"nope"})", no_match},
      {"tag must match whole", R"({"category":"user"})", no_match},
  };
  for (const auto& c : cases) {
    // Every case, even non-object or mistyped arguments, must answer without the error flag.
    mcp::ToolResult r = Search(*index, JSON(c.args));
    EXPECT_EQ(r.text, c.want) << c.name;
    EXPECT_FALSE(r.is_error) << c.name;
  }
}

TEST(SearchTest, EmptyIndexIgnoresArguments) {
  auto index = BuildOperationIndex({});
  for (const char* args : {"{}", R"({"query":"x","category":"y"})"}) {
    mcp::ToolResult r = Search(*index, JSON(args));
    EXPECT_EQ(r.text,
              "No operations available yet \u2014 korvel-server is not reachable. It will appear "
              "once the server is up.");
    EXPECT_FALSE(r.is_error);
    // A description was read: it lists no operations.
    r = Search(*index, JSON(args), "/etc/api.yaml");
    EXPECT_EQ(r.text, "The API description lists no operations (read from /etc/api.yaml).");
    EXPECT_FALSE(r.is_error);
  }
}

TEST(SearchTest, CategoryListsAtMostEightyOperations) {
  for (int count : {80, 81, 95}) {
    std::vector<specloader::ToolSpec> specs;
    for (int i = 0; i < count; ++i) {
      char name[16];
      // Zero-padded names keep index order, so op079 is the eightieth and op080 the first one left
      // out.
      std::snprintf(name, sizeof name, "op%03d", i);
      specs.push_back(Spec(name, "GET", "/x", {"op"}));
    }
    std::string text =
        Search(*BuildOperationIndex(std::move(specs)), JSON(R"({"category":"op"})")).text;
    std::string head = std::to_string(count) + " operation(s):\n";
    EXPECT_TRUE(text.starts_with(head)) << count;
    EXPECT_NE(text.find("  op079 \u2014 GET /x\n"), std::string::npos) << count;
    EXPECT_EQ(text.find("op080"), std::string::npos) << count;
    // For 95, the tail reads "and 15 more", while the header still counts all 95.
    std::string more =
        count > 80 ? "  \u2026 and " + std::to_string(count - 80) +
                         " more; narrow with a query or category, or call again with page: 2\n"
                   : "";
    EXPECT_TRUE(text.ends_with("  op079 \u2014 GET /x\n" + more + kHint)) << count;
  }
}

}  // namespace
}  // namespace korvel::metatools
