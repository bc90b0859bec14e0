// The next page's arguments, from a Link field or from the body, named as
// the operation takes them.
#include "results/next_page.h"

#include <gtest/gtest.h>

#include "util/json_text.h"

namespace korvel::results {
namespace {

TEST(NextPageTest, PagingArgumentsAreFoundWhateverTheirSpelling) {
  // Names are recognised whatever their case or bracket form ("Limit", "page[size]"), and the
  // result is in byte order, so "Limit" sorts first and "pageToken" comes before "page[size]". q,
  // sort and since are not paging names and are dropped.
  EXPECT_EQ(PagingArguments({"q", "per_page", "page", "Limit", "page[size]", "pageToken", "sort",
                             "starting_after", "next_token", "since"}),
            (std::vector<std::string>{"Limit", "next_token", "page", "pageToken", "page[size]",
                                      "per_page", "starting_after"}));
}

// Each case gives a Link field, a body, the operation's paging arguments and the current call's
// arguments, and expects the argument values for the next call.
TEST(NextPageTest, TheResponseNamesTheNextPage) {
  struct Case {
    const char* name;
    std::string link;  // the Link field; empty: none
    std::string body;  // compact JSON; empty: not JSON
    std::vector<std::string> paging;
    // The current call's arguments as JSON: per_page=30 and q=a, which the next-page URLs repeat
    // with the same values, do not appear in the expected values.
    std::string args;
    ArgumentValues want;
  };
  const std::vector<std::string> github = {"page", "per_page"};
  const std::vector<std::string> slack = {"cursor", "limit"};
  // Percent escapes in a URL are decoded (Y3Vy%3D gives Y3Vy=), and a rel holding several values
  // still counts as next. A rel of only "first", a null next, an empty next_cursor or has_more
  // false each give no next page. has_more true takes the last item's id as starting_after, and a
  // next_cursor is returned as cursor even when the operation takes no paging arguments.
  const Case cases[] = {
      {"Link with rel next",
       R"(<https://api.example/orgs/o/repos?per_page=30&page=2>; rel="next", )"
       R"(<https://api.example/orgs/o/repos?per_page=30&page=6>; rel="last")",
       "",
       github,
       R"({"per_page":30})",
       {{"page", "2"}}},
      {"Link, last page", R"(<https://api.example/r?page=1>; rel="first")", "", github, "{}", {}},
      {"Link with several rel values and a cursor",
       R"(<https://x/r?after=Y3Vy%3D>; rel="next last")",
       "",
       {"after"},
       "{}",
       {{"after", "Y3Vy="}}},
      {"next URL in the body",
       "",
       R"({"count":9,"next":"https://x/items/?page=3&q=a","results":[]})",
       {"page"},
       R"({"q":"a"})",
       {{"page", "3"}}},
      {"no next page in the body", "", R"({"next":null,"results":[]})", {"page"}, "{}", {}},
      {"next_cursor", "", R"({"items":[],"next_cursor":"abc"})", slack, "{}", {{"cursor", "abc"}}},
      {"Slack's response_metadata",
       "",
       R"({"ok":true,"channels":[],"response_metadata":{"next_cursor":"dXNlcjpXMDdRQ1JQQTQ="}})",
       slack,
       "{}",
       {{"cursor", "dXNlcjpXMDdRQ1JQQTQ="}}},
      {"Slack's last page",
       "",
       R"({"ok":true,"response_metadata":{"next_cursor":""}})",
       slack,
       "{}",
       {}},
      {"nextPageToken",
       "",
       R"({"files":[],"nextPageToken":"t1"})",
       {"pageSize", "pageToken"},
       "{}",
       {{"pageToken", "t1"}}},
      {"has_more with the last item's id",
       "",
       R"({"object":"list","data":[{"id":"cus_1"},{"id":"cus_2"}],"has_more":true})",
       {"ending_before", "limit", "starting_after"},
       "{}",
       {{"starting_after", "cus_2"}}},
      {"has_more false",
       "",
       R"({"data":[{"id":"cus_1"}],"has_more":false})",
       {"starting_after"},
       "{}",
       {}},
      {"a cursor the operation takes no argument for",
       "",
       R"({"next_cursor":"c2"})",
       {},
       "{}",
       {{"cursor", "c2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::HttpResponse resp;
    // Only a non-empty link adds the field, so the other cases test the body alone.
    if (!c.link.empty()) resp.headers.emplace_back("link", c.link);
    std::optional<Outline> body;
    // An empty body string leaves the outline unset, and NextPage is then given nullptr.
    if (!c.body.empty()) body = Outline::Of(c.body);
    auto args = json::Parse(c.args);
    ASSERT_TRUE(args);
    EXPECT_EQ(NextPage(resp, body ? &*body : nullptr, c.paging, args->as_object()), c.want);
  }
}

}  // namespace
}  // namespace korvel::results
