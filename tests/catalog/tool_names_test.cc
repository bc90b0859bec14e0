// The names of native tools: operation names that clients refuse, or that
// would collide, become aliases that every client accepts.
#include "catalog/tool_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "catalog/operation_index.h"
#include "catalog/spec_helpers.h"
#include "util/text.h"

namespace korvel::catalog {
namespace {

using testing::Spec;

// Every spec shares method GET and path "/", so any difference between tool names comes from the
// operation names alone.
std::vector<specloader::ToolSpec> Specs(const std::vector<std::string>& names) {
  std::vector<specloader::ToolSpec> specs;
  for (const std::string& name : names) specs.push_back(Spec(name, "GET", "/"));
  return specs;
}

// Names that the server's own tools take.
constexpr std::string_view kReserved[] = {"searchOperations", "describeOperation", "callOperation",
                                          "loadToolset", "unloadToolset"};

// Operation name to tool name, for every operation of an index of names.
std::map<std::string, std::string> ToolNames(const std::vector<std::string>& names) {
  std::map<std::string, std::string> out;
  // kReserved is passed as names already taken, so an operation named like a meta-tool gets a
  // hashed alias.
  auto index = BuildOperationIndex(Specs(names), kReserved);
  // out is keyed by operation name, so a name given twice yields a single entry.
  for (const auto& [name, op] : index->by_name) out[name] = op->tool_name;
  return out;
}

// The empty input yields the hash's starting value. That is why the empty name's alias in
// AliasTable is _811c9dc5.
TEST(ToolNamesTest, Fnv1aMatchesTheReferenceVectors) {
  EXPECT_EQ(Fnv1a(""), 0x811c9dc5u);
  EXPECT_EQ(Fnv1a("a"), 0xe40c292cu);
  EXPECT_EQ(Fnv1a("foobar"), 0xbf9cf968u);
}

TEST(ToolNamesTest, AliasTable) {
  // max, at 64 characters, is the longest name kept as it is, and over is one past it. e_acute_70
  // is 70 code points but 140 bytes. Each é becomes one _, so the cut leaves 55 underscores, and
  // 55 + 1 + 8 hex digits = 64.
  const std::string max(64, 'm');
  const std::string over(65, 'x');
  std::string e_acute_70;
  for (int i = 0; i < 70; ++i) e_acute_70 += "\u00e9";
  struct Case {
    const char* name;
    std::vector<std::string> names;           // one index
    std::map<std::string, std::string> want;  // every operation's tool name
  } cases[] = {
      {"safe names stay",
       {"listPets", "get-pet_2", max},
       {{"listPets", "listPets"}, {"get-pet_2", "get-pet_2"}, {max, max}}},
      {"other characters become _",
       {"repos/get", "GET /pets/{id}", "a.b:c"},
       {{"repos/get", "repos_get"}, {"GET /pets/{id}", "GET__pets__id_"}, {"a.b:c", "a_b_c"}}},
      {"one _ per code point, and per invalid byte",
       {"caf\u00e9", "\u65e5\u672c/\U0001F600", "a\xff\xc3z"},
       {{"caf\u00e9", "caf_"}, {"\u65e5\u672c/\U0001F600", "____"}, {"a\xff\xc3z", "a__z"}}},
      {"too long: cut to 55, then a hash",
       {over, e_acute_70},
       {{over, std::string(55, 'x') + "_b42b1787"},
        {e_acute_70, std::string(55, '_') + "_5d9913ed"}}},
      {"the empty name is its hash", {""}, {{"", "_811c9dc5"}}},
      {"two operations on one alias: both hashed",
       {"a/b", "a.b"},
       {{"a/b", "a_b_3a8e75c1"}, {"a.b", "a_b_108bf50c"}}},
      {"an operation's own name wins over an alias",
       {"a/b", "a_b"},
       {{"a/b", "a_b_3a8e75c1"}, {"a_b", "a_b"}}},
      {"a taken hashed alias: the next attempt",
       {"a/b", "a.b", "a_b_3a8e75c1"},
       {{"a/b", "a_b_91605ad5"}, {"a.b", "a_b_108bf50c"}, {"a_b_3a8e75c1", "a_b_3a8e75c1"}}},
      {"meta-tool names are reserved",
       {"callOperation", "searchOperations", "search-operations"},
       {{"callOperation", "callOperation_e21d5e7a"},
        {"searchOperations", "searchOperations_8013cc2b"},
        {"search-operations", "search-operations"}}},
  };
  // Each case builds its own index, so names from different cases never collide, and the whole map
  // must match.
  for (const Case& c : cases) {
    EXPECT_EQ(ToolNames(c.names), c.want) << c.name;
  }
}

TEST(ToolNamesTest, EveryToolNameIsAcceptedUniqueAndStable) {
  std::vector<std::string> names = {
      // Spellings of one alias, and a name that takes its hashed form.
      "repos/get", "repos_get", "repos.get", "repos get", "repos/get/", "a/b", "a.b",
      "a_b_3a8e75c1",
      // Short names, and names of nothing but replaced characters.
      "/", "//", "_", "-", "", " ", "\n\t", "\xff", "\xc3", "\u00e9", "\U0001F600",
      "\u65e5\u672c\u8a9e",
      // The meta-tools' names.
      "callOperation", "loadToolset", "unloadToolset", "describeOperation", "searchOperations"};
  // 64 fits exactly, while 65 and 200 must be cut. The 64 a's plus / and the 65 slashes go over
  // the limit once replaced.
  for (size_t n : {64, 65, 200}) names.push_back(std::string(n, 'a'));
  names.push_back(std::string(64, 'a') + "/");
  names.push_back(std::string(65, '/'));
  // The explicit length 8 keeps the embedded NUL, which would otherwise end the literal.
  names.push_back(std::string("nul\0byte", 8));
  std::map<std::string, std::string> first = ToolNames(names);
  // A smaller map would mean that two given names were equal or that an operation is missing from
  // the index.
  ASSERT_EQ(first.size(), names.size());

  const std::regex accepted("^[a-zA-Z0-9_-]{1,64}$");
  // seen starts with the reserved names, so a tool name equal to a meta-tool's also fails the
  // uniqueness check.
  std::set<std::string> seen(std::begin(kReserved), std::end(kReserved));
  for (const auto& [name, tool_name] : first) {
    EXPECT_TRUE(std::regex_match(tool_name, accepted)) << text::Quote(name) << " " << tool_name;
    EXPECT_TRUE(seen.insert(tool_name).second) << text::Quote(name) << " " << tool_name;
  }
  // The same names in another order give the same tool names.
  std::reverse(names.begin(), names.end());
  // Reversing the input checks that alias choice, hash retries included, does not depend on the
  // order in which the operations arrive.
  EXPECT_EQ(ToolNames(names), first);
}

}  // namespace
}  // namespace korvel::catalog
