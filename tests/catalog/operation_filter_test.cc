// Which operations the filter rules offer: each kind of rule against a small
// description, read-only with and without naming a POST that reads, the
// rules that match nothing, and names that stay put when a filter changes.
#include "catalog/operation_filter.h"

#include <gtest/gtest.h>

#include "catalog/operation_index.h"
#include "catalog/spec_helpers.h"
#include "util/text.h"

namespace korvel::catalog {
namespace {

using testing::Spec;

std::vector<config::OperationRule> Rules(const char* text) {
  auto rules = config::ParseOperationRules("KORVEL_INCLUDE", text);
  EXPECT_TRUE(rules) << text;
  return rules ? *rules : std::vector<config::OperationRule>{};
}

// A small API: issues (tagged), an untagged ping, a POST that reads, and an
// operation whose name needs an alias.
std::vector<specloader::ToolSpec> Api() {
  return {
      Spec("listIssues", "GET", "/repos/{owner}/{repo}/issues", {"issues"}),
      Spec("createIssue", "POST", "/repos/{owner}/{repo}/issues", {"issues"}),
      Spec("deleteRepo", "DELETE", "/repos/{owner}/{repo}", {"repos"}),
      Spec("getRepo", "GET", "/repos/{owner}/{repo}", {"repos"}),
      Spec("searchCode", "POST", "/search/code", {"search"}),
      Spec("headPing", "HEAD", "/ping"),
      Spec("repos/get-readme", "GET", "/repos/{owner}/{repo}/readme", {"repos"}),
  };
}

std::string Offered(const char* include, const char* exclude, bool read_only) {
  OperationFilter filter{
      .include = Rules(include), .exclude = Rules(exclude), .read_only = read_only};
  return text::Join(BuildOperationIndex(Api(), {}, CategorySource::kTags, filter)->names, ",");
}

TEST(OperationFilterTest, RulesOfferOperations) {
  struct Case {
    const char* name;
    const char* include;
    const char* exclude;
    bool read_only;
    const char* want;
  } cases[] = {
      {"no rule", "", "", false,
       "createIssue,deleteRepo,getRepo,headPing,listIssues,repos/get-readme,searchCode"},
      {"tag", "tag:issues", "", false, "createIssue,listIssues"},
      {"untagged are other", "tag:other", "", false, "headPing"},
      {"tag is exact", "tag:Issues", "", false, ""},
      {"method any case", "method:get", "", false, "getRepo,listIssues,repos/get-readme"},
      {"exclude method", "", "method:DELETE,method:POST", false,
       "getRepo,headPing,listIssues,repos/get-readme"},
      {"path star is one segment", "path:/repos/*/*", "", false, "deleteRepo,getRepo"},
      {"star matches a parameter", "path:/repos/{owner}/*/issues", "", false,
       "createIssue,listIssues"},
      {"double star any segments", "path:/repos/**", "", false,
       "createIssue,deleteRepo,getRepo,listIssues,repos/get-readme"},
      {"double star none too", "path:/search/**/code", "", false, "searchCode"},
      {"star inside a segment", "path:/se*/*", "", false, "searchCode"},
      {"path without leading slash", "path:ping", "", false, "headPing"},
      {"name glob", "name:*Issue*", "", false, "createIssue,listIssues"},
      {"bare word is a name", "getRepo", "", false, "getRepo"},
      {"name by alias", "repos_get-readme", "", false, "repos/get-readme"},
      {"exclude wins over include", "tag:repos", "deleteRepo", false, "getRepo,repos/get-readme"},
      {"read only", "", "", true, "getRepo,headPing,listIssues,repos/get-readme"},
      {"read only keeps a named POST", "method:GET,searchCode", "", true,
       "getRepo,listIssues,repos/get-readme,searchCode"},
      {"read only keeps a name glob", "search*,tag:issues", "", true, "listIssues,searchCode"},
      {"read only ignores other kinds", "tag:search", "", true, ""},
      {"read only and exclude", "searchCode", "searchCode", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Offered(c.include, c.exclude, c.read_only), c.want) << c.name;
  }
}

TEST(OperationFilterTest, GlobsMatchWholeTexts) {
  EXPECT_TRUE(NameGlobMatches("*", ""));
  EXPECT_TRUE(NameGlobMatches("a*b*c", "aXbYbc"));
  EXPECT_FALSE(NameGlobMatches("a*b", "ab_"));
  EXPECT_FALSE(NameGlobMatches("list", "listAll"));
  EXPECT_TRUE(NameGlobMatches("repos/**", "repos/a/b"));
  EXPECT_TRUE(PathGlobMatches("/a/**", "/a"));
  EXPECT_TRUE(PathGlobMatches("/**/issues", "/repos/{o}/{r}/issues"));
  EXPECT_FALSE(PathGlobMatches("/a/*", "/a"));
  EXPECT_FALSE(PathGlobMatches("/a/*", "/a/b/c"));
  EXPECT_FALSE(PathGlobMatches("/a", "/a/"));
}

TEST(OperationFilterTest, NamesAndAliasesDoNotMoveWithTheFilter) {
  // Two operations named alike: the later takes a derived name, which stays
  // that name when the first one is filtered out.
  std::vector<specloader::ToolSpec> specs = {Spec("get", "GET", "/a"), Spec("get", "GET", "/b"),
                                             Spec("x/y", "GET", "/c"), Spec("x_y", "GET", "/d")};
  auto all = BuildOperationIndex(specs);
  OperationFilter filter{.exclude = Rules("path:/a,path:/d")};
  auto some = BuildOperationIndex(specs, {}, CategorySource::kAuto, filter);
  ASSERT_EQ(some->names.size(), 2u);
  for (const std::string& name : some->names) {
    EXPECT_EQ(some->Find(name)->spec.path, all->Find(name)->spec.path) << name;
    EXPECT_EQ(some->Find(name)->tool_name, all->Find(name)->tool_name) << name;
  }
  EXPECT_EQ(some->described, 4u);
}

TEST(OperationFilterTest, RulesThatMatchNothingAreNoted) {
  OperationFilter filter{.include = Rules("tag:issues,tag:isues"),
                         .exclude = Rules("method:PATCH,deleteRepo")};
  auto index = BuildOperationIndex(Api(), {}, CategorySource::kTags, filter);
  EXPECT_EQ(
      index->unmatched_rules,
      (std::vector<std::string>{"KORVEL_INCLUDE rule \"tag:isues\" matches no operation",
                                "KORVEL_EXCLUDE rule \"method:PATCH\" matches no operation"}));
  // A rule matches or not whatever the other rules keep.
  EXPECT_EQ(text::Join(index->names, ","), "createIssue,listIssues");
}

}  // namespace
}  // namespace korvel::catalog
