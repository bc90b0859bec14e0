// A request URL is read once both url::Parse and the client's own URL parser
// take it; the error names the URL without its password.
#include "http/url_origin.h"

#include <gtest/gtest.h>

namespace korvel::http {
namespace {

TEST(ParseRequestURLTest, NeedsLibcurlAndParseToAgree) {
  struct Case {
    const char* url;
    const char* error;  // empty: accepted
  } cases[] = {
      {"HTTP://u:p@Example.org/a?b#c", ""},
      {"http://u:secret@h:1:2/x",
       "parse \"http://u:***@h:1:2/x\": Port number was not a decimal number between 0 and "
       "65535"},
      {"no scheme/x", "parse \"no scheme/x\": Bad scheme"},
      // libcurl takes one slash for two; url::Parse does not.
      {"http:/h/x", "parse \"http:/h/x\": Malformed input to a URL function"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseRequestURL(c.url);
    EXPECT_EQ(parsed ? "" : parsed.error().message(), c.error) << c.url;
  }
  EXPECT_EQ(ParseRequestURL("HTTP://u:p@Example.org/a")->origin(),
            (url::Origin{"http", "Example.org", "80"}));
}

}  // namespace
}  // namespace korvel::http
