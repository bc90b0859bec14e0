// Ranked query answers, paging, and categories taken from paths when the
// tags sort nothing.
#include <gtest/gtest.h>

#include "catalog/operation_index.h"
#include "facade_fixture.h"
#include "metatools/search_operations.h"

namespace korvel::metatools {
namespace {

using catalog::BuildOperationIndex;
using catalog::OperationIndex;
using testing::JSON;
using testing::Spec;

// Builds an index of eleven operations. Seven are tagged widgets, three orders and one meetings.
// The summaries include a two-paragraph one and one wrapped in HTML tags, and scheduleMeeting
// carries a body schema with properties, so the intent cases below can reach summaries, paths,
// parameters and properties.
std::shared_ptr<const OperationIndex> Widgets() {
  return BuildOperationIndex({
      Spec("createWidget", "POST", "/widgets", {"widgets"}, "Add a widget"),
      Spec("listWidgets", "GET", "/widgets", {"widgets"}, "List widgets\n\nPaged."),
      Spec("getWidget", "GET", "/widgets/{widget_id}", {"widgets"}, "<p>Fetch one widget</p>"),
      Spec("updateWidget", "PATCH", "/widgets/{widget_id}", {"widgets"}, "Update a widget"),
      Spec("deleteWidget", "DELETE", "/widgets/{widget_id}", {"widgets"}, "Delete a widget"),
      Spec("listWidgetParts", "GET", "/widgets/{widget_id}/parts", {"widgets"},
           "Parts of a widget"),
      Spec("putWidgetLabel", "PUT", "/widgets/{widget_id}/label", {"widgets"}, "Label it"),
      Spec("orderWidget", "POST", "/widget-orders", {"orders"}, "Buy widgets"),
      Spec("widgetOrder", "GET", "/widget-orders/{id}", {"orders"}, "Look up a purchase"),
      Spec("cancelOrder", "POST", "/orders/{order_id}/cancel", {"orders"}, "Stop an order"),
      Spec("scheduleMeeting", "POST", "/users/{userId}/meetings", {"meetings"},
           "Schedule a meeting",
           R"({"type":"object","properties":{"topic":{"type":"string"},)"
           R"("userId":{"type":"string"}}})"),
  });
}

// The names of a query answer's lines, in order.
std::vector<std::string> Listed(const std::string& text) {
  // Walks the answer line by line after its header. An answer such as "3 operation(s):\n  a ...\n
  // b ...\n" gives {"a", "b"}.
  std::vector<std::string> names;
  // The search starts at the first newline, so the header line ("N operation(s):") is never taken
  // as a name.
  size_t pos = text.find('\n');
  // The loop stops at the first line that does not begin with two spaces, or at the "… and N more"
  // paging line; the ellipsis is three bytes in UTF-8, hence the 3-byte compare.
  while (pos != std::string::npos && text.compare(pos + 1, 2, "  ") == 0 &&
         text.compare(pos + 3, 3, "\u2026") != 0) {
    // The name runs up to the next space; with no space, find gives npos and substr takes the rest
    // of the text.
    size_t end = text.find(' ', pos + 3);
    names.push_back(text.substr(pos + 3, end - pos - 3));
    // Searching from pos + 1 skips the newline just handled, so each pass moves to the next line.
    pos = text.find('\n', pos + 1);
  }
  return names;
}

// Each query must put the listed names first, in that order; any further matches after them are
// not checked.
TEST(SearchRankTest, FindsByIntent) {
  auto index = Widgets();
  struct Case {
    const char* query;
    std::vector<std::string> first;  // the leading names, in order
  };
  const Case cases[] = {
      {"create widget", {"createWidget"}},
      {"add a widget", {"createWidget"}},                // the summary's word, stop word dropped
      {"new widget", {"createWidget"}},                  // an action word that means POST
      {"remove widget", {"deleteWidget"}},               // ... DELETE
      {"change the widget", {"updateWidget"}},           // ... PATCH or PUT
      {"fetch widget", {"getWidget"}},                   // HTML tags gone from the summary
      {"list widgets", {"listWidgets"}},                 // plural meets singular
      {"delete order", {"cancelOrder"}},                 // a POST whose path says cancel
      {"scheduling meetings", {"scheduleMeeting"}},      // -ing and plural stems
      {"meeting topic", {"scheduleMeeting"}},            // a body property's name
      {"user meetings", {"scheduleMeeting"}},            // a path parameter's name
      {"order widget", {"orderWidget", "widgetOrder"}},  // the phrase in the name first
      {"widget order", {"widgetOrder", "orderWidget"}},
      {"LISTWIDGETS", {"listWidgets"}},  // the name itself, in any case
      {"list_widget_parts", {"listWidgetParts"}},
      {"set label", {"putWidgetLabel"}},
  };
  for (const Case& c : cases) {
    // The query is spliced into JSON text as it stands; none of the queries holds a quote or
    // backslash that would need escaping.
    std::string text = Search(*index, JSON(R"({"query":")" + std::string(c.query) + "\"}")).text;
    std::vector<std::string> listed = Listed(text);
    // Trims the answer to as many names as the case expects. A shorter answer stays short and so
    // fails the comparison.
    listed.resize(std::min(listed.size(), c.first.size()));
    EXPECT_EQ(listed, c.first) << c.query << "\n" << text;
  }
}

// "apples" reaches "apple", so a and b match both words, while c, with "red" four times, matches
// only one. Repeats add nothing, the tie between a and b goes by name, and d matches no word.
TEST(SearchRankTest, AllWordsOutrankFewerAndTiesGoByName) {
  auto index = BuildOperationIndex({
      Spec("b", "GET", "/b", {}, "red apple"),
      Spec("a", "GET", "/a", {}, "red apple"),
      Spec("c", "GET", "/c", {}, "red red red red"),
      Spec("d", "GET", "/d", {}, "green pear"),
  });
  std::string text = Search(*index, JSON(R"({"query":"red apples"})")).text;
  EXPECT_EQ(Listed(text), (std::vector<std::string>{"a", "b", "c"}));
  // The header counts every match, here three; d is not among them.
  EXPECT_TRUE(text.starts_with("3 operation(s):\n")) << text;
}

TEST(SearchRankTest, KeepsEverySubstringMatchAfterTheWordMatches) {
  auto index = Widgets();
  // "idget" is no word of any operation, but the plain substring test finds
  // every widget operation: they stay, in name order.
  std::vector<std::string> listed = Listed(Search(*index, JSON(R"({"query":"idget"})")).text);
  // Nine is the seven widgets-tagged operations plus orderWidget and widgetOrder; cancelOrder and
  // scheduleMeeting hold no "idget" anywhere.
  EXPECT_EQ(listed.size(), 9u);
  // Substring-only matches all rank alike, so they come back in plain name order.
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  // Word matches come before a substring-only match ("widgets purchase"
  // matches widgetOrder's words; "ets purch" only its text).
  auto both = BuildOperationIndex({
      Spec("zeta", "GET", "/z", {}, "sets purchase"),
      Spec("alpha", "GET", "/a", {}, "purchase"),
  });
  // Only zeta's text holds "ets purch" as a substring. alpha, whose text is "purchase" alone, is
  // not listed, so a part of a word neither word-matches nor substring-matches it.
  EXPECT_EQ(Listed(Search(*both, JSON(R"({"query":"ets purch"})")).text),
            (std::vector<std::string>{"zeta"}));
  // The full word "purchase" matches both operations.
  EXPECT_EQ(Listed(Search(*both, JSON(R"({"query":"purchase"})")).text).size(), 2u);
  // With no word or substring match anywhere, the answer is this fixed text and nothing else.
  EXPECT_EQ(Search(*both, JSON(R"({"query":"nothing here"})")).text,
            "No operations matched. Call searchOperations with no arguments to see the "
            "categories.");
}

// Sets up 85 operations all tagged t, of which the first 25 have the summary "gadget". Query
// answers show 20 per page and category listings 80, so 25 splits into 20 + 5 and 85 into 80 + 5.
TEST(SearchRankTest, PagesQueryAnswersAndCategoryListings) {
  std::vector<specloader::ToolSpec> specs;
  for (int i = 0; i < 85; ++i) {
    char name[16];
    // Three-digit zero padding makes name order equal numeric order, so page 2 starts at op020 or
    // op080.
    std::snprintf(name, sizeof name, "op%03d", i);
    specs.push_back(Spec(name, "GET", "/x", {"t"}, i < 25 ? "gadget" : ""));
  }
  auto index = BuildOperationIndex(std::move(specs));
  const std::string hint =
      "\nUse describeOperation(name) for arguments, callOperation(name, arguments) to run.";
  const std::string no_match =
      "No operations matched. Call searchOperations with no arguments to see the categories.";
  struct Case {
    const char* args;
    size_t lines;
    std::string first;
    std::string tail;  // what follows the last line
  };
  const Case cases[] = {
      {R"({"query":"gadget"})", 20, "op000",
       "  \u2026 and 5 more; add words to narrow, or call again with page: 2\n" + hint},
      {R"({"query":"gadget","page":2})", 5, "op020", hint},
      {R"({"query":"gadget","page":"2"})", 5, "op020", hint},
      {R"({"query":"gadget","page":0})", 20, "op000", ""},  // not a page: the first
      {R"({"query":"gadget","page":1.5})", 20, "op000", ""},
      {R"({"category":"t"})", 80, "op000",
       "  \u2026 and 5 more; narrow with a query or category, or call again with page: 2\n" + hint},
      {R"({"category":"t","page":2})", 5, "op080", hint},
  };
  for (const Case& c : cases) {
    std::string text = Search(*index, JSON(c.args)).text;
    std::vector<std::string> listed = Listed(text);
    // ASSERT rather than EXPECT, so that front() is never called on an empty list.
    ASSERT_EQ(listed.size(), c.lines) << c.args;
    EXPECT_EQ(listed.front(), c.first) << c.args;
    EXPECT_TRUE(text.ends_with(c.tail)) << c.args << "\n" << text;
  }
  // A later page still reports the total across all pages in its header, not the count on that
  // page.
  EXPECT_TRUE(Search(*index, JSON(R"({"query":"gadget","page":2})"))
                  .text.starts_with("25 operation(s):\n"));
  EXPECT_TRUE(
      Search(*index, JSON(R"({"category":"t","page":2})")).text.starts_with("85 operation(s):\n"));
  // Any page past the last, even the largest 64-bit value, gives the no-match text rather than an
  // empty listing.
  for (const char* past : {R"({"query":"gadget","page":3})", R"({"category":"t","page":3})",
                           R"({"category":"t","page":18446744073709551615})"}) {
    EXPECT_EQ(Search(*index, JSON(past)).text, no_match) << past;
  }
}

// The untagged specs get categories from their paths, with the leftover operation under "other".
TEST(SearchRankTest, OverviewAndListingsOfPathCategories) {
  auto untagged = BuildOperationIndex(catalog::testing::UntaggedSpecs());
  EXPECT_EQ(Overview(*untagged),
            "4 operations in 3 categories. Call searchOperations with a category or query to "
            "drill in.\n\nCategories:\n  customers (2)\n  orders (1)\n  other (1)\n");
  // "Customers" finds the customers category, so the category lookup ignores case.
  EXPECT_EQ(Listed(Search(*untagged, JSON(R"({"category":"Customers"})")).text),
            (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace korvel::metatools
