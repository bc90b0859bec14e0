// Where a URL goes, as the client's own URL parser reads it.
#include "http/url_origin.h"

#include <gtest/gtest.h>

namespace korvel::http {
namespace {

TEST(ParseOriginTest, ReadsWhereAURLGoes) {
  auto o = ParseOrigin("HTTP://u:p@Example.org/a?b#c");
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->scheme, "http");
  EXPECT_EQ(o->port, "80");
  EXPECT_EQ(o->user, "u");
  EXPECT_EQ(o->password, "p");
  EXPECT_EQ(*ParseOrigin("http://h"), *ParseOrigin("http://h:80/x"));
  EXPECT_NE(*ParseOrigin("http://h:1"), *ParseOrigin("http://h:1@evil.example/x"));
  EXPECT_FALSE(ParseOrigin("no scheme/x"));
  EXPECT_FALSE(ParseOrigin("http://h:1:2/x"));
}

}  // namespace
}  // namespace korvel::http
