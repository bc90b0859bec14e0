#include "config/config.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel::config {
namespace {

TEST(Config, LoadTakesTheVariableAsSetOrTheDefault) {
  struct Case {
    const char* env;  // null: unset
    const char* want;
  } cases[] = {
      {nullptr, "http://127.0.0.1:8788"},
      {"", "http://127.0.0.1:8788"},
      {"   ", "   "},
      {"http://api.test/v1//", "http://api.test/v1//"},
  };
  for (const auto& c : cases) {
    if (c.env) {
      setenv("KORVEL_API_URL", c.env, 1);
    } else {
      unsetenv("KORVEL_API_URL");
    }
    auto cfg = Load();
    ASSERT_TRUE(cfg) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(cfg->api_base_url, c.want);
  }
  unsetenv("KORVEL_API_URL");
}

TEST(Config, ValidateRejectsAnEmptyURL) {
  EXPECT_EQ(Config{}.Validate().error().message(), "KORVEL_API_URL must not be empty");
  EXPECT_TRUE(Config{"x"}.Validate());
}

}  // namespace
}  // namespace korvel::config
