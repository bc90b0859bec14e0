#include "app/api_base.h"

#include <gtest/gtest.h>

namespace korvel::app {
namespace {

TEST(ApiBase, FromTheDescriptionsServerURL) {
  struct Case {
    const char* spec;
    const char* server;
    const char* want;  // the base, or the error text
  } cases[] = {
      {"https://docs.test/api/openapi.json", "https://api.test/v3", "https://api.test/v3"},
      {"https://docs.test/api/openapi.json", "/v3", "https://docs.test/v3"},
      {"https://docs.test/api/openapi.json", "v3", "https://docs.test/api/v3"},
      {"https://docs.test/api/openapi.json", "//api.test/v1", "https://api.test/v1"},
      {"/etc/api.json", "HTTP://api.test", "HTTP://api.test"},
      {"/etc/api.json", "",
       "the description at /etc/api.json names no server URL (\"servers\"); set KORVEL_API_URL"},
      {"/etc/api.json", "/v3",
       "the description's server URL \"/v3\" gives no http(s) address; set KORVEL_API_URL"},
      {"https://u:pw@docs.test/x", "ftp://files.test",
       "the description's server URL \"ftp://files.test\" gives no http(s) address; set "
       "KORVEL_API_URL"},
      {"https://u:pw@docs.test/x", "",
       "the description at https://u:***@docs.test/x names no server URL (\"servers\"); set "
       "KORVEL_API_URL"},
  };
  for (const auto& c : cases) {
    auto base = ApiBaseFromDescription(c.spec, c.server);
    EXPECT_EQ(base ? *base : base.error().message(), c.want) << c.spec << " + " << c.server;
  }
}

}  // namespace
}  // namespace korvel::app
