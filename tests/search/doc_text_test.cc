// Documentation texts as the search and the meta-tools read them: the first
// line, and the text without its HTML tags.
#include "search/doc_text.h"

#include <gtest/gtest.h>

namespace korvel::search {
namespace {

TEST(DocTextTest, FirstLineSkipsBlankLines) {
  EXPECT_EQ(FirstLine("\n \n  Summary here.  \nrest"), "Summary here.");
  EXPECT_EQ(FirstLine("\u00a0one\r\ntwo"), "one");
  EXPECT_EQ(FirstLine(" \n\t"), "");
}

TEST(DocTextTest, StripTagsLeavesASpacePerTag) {
  EXPECT_EQ(StripTags("<p>One<br/>two</p> a < b <!-- x -->"), " One two  a < b  ");
  EXPECT_EQ(StripTags("x<a<b>y<z"), "x y<z");  // a '<' after the last '>' is text
}

}  // namespace
}  // namespace korvel::search
