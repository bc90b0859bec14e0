/*
 * Checks that Load reads the KORVEL_* environment variables into a Config and that the line
 * parsers for headers, query fields and forwarded headers accept or refuse text. An unset or empty
 * variable takes its default, and a bad value stops Load with a message that names the variable.
 * Every test writes to the process environment, which Load reads on each call. So each test clears
 * what it set, through SetEnv, LoadWith or unsetenv, before the next test reads it, and the tests
 * depend on running one at a time.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

namespace korvel::config {
namespace {

// Unset and empty both give the default. Whitespace and doubled slashes are kept as they are, so
// Load neither trims nor normalises the URL.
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
      // The final 1 overwrites the value left by the previous case.
      setenv("KORVEL_API_URL", c.env, 1);
    } else {
      unsetenv("KORVEL_API_URL");
    }
    auto cfg = Load();
    ASSERT_TRUE(cfg) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(cfg->api_base_url, c.want);
  }
  // Leaves the variable unset, so later tests see Load's default rather than the last case's
  // value.
  unsetenv("KORVEL_API_URL");
}

TEST(Config, ValidateRejectsAnEmptyURL) {
  // A default Config has an empty URL and is refused. Config{"x"} fills only the first member, and
  // that is enough for Validate to pass.
  EXPECT_EQ(Config{}.Validate().error().message(), "KORVEL_API_URL must not be empty");
  EXPECT_TRUE(Config{"x"}.Validate());
}

TEST(Config, HeaderLines) {
  struct Case {
    const char* text;
    Headers want;
    const char* error;  // null: parses
  } cases[] = {
      {"", {}, nullptr},
      {"X-API-Key: k1\n\nAccept: a, b\r\n", {{"X-API-Key", "k1"}, {"Accept", "a, b"}}, nullptr},
      {"X-Empty:", {{"X-Empty", ""}}, nullptr},
      {"  \t\nX-Trim:  \t v \t ", {{"X-Trim", "v"}}, nullptr},
      {"X-Colon: a:b", {{"X-Colon", "a:b"}}, nullptr},
      {"X-A: 1\nno colon here", {}, "line 2: expected \"Name: value\""},
      {"Bad Name: v", {}, "line 1: expected \"Name: value\""},
      {": v", {}, "line 1: expected \"Name: value\""},
      {"X-A: 1\rX-B: 2", {}, "line 1: expected \"Name: value\""},
  };
  for (const auto& c : cases) {
    auto headers = ParseHeaderLines(c.text);
    if (c.error) {
      ASSERT_FALSE(headers) << c.text;
      EXPECT_EQ(headers.error().message(), c.error) << c.text;
    } else {
      // gtest builds the streamed message only when the assertion fails, so error() is read only
      // when headers holds an error.
      ASSERT_TRUE(headers) << c.text << ": " << headers.error().message();
      EXPECT_EQ(*headers, c.want) << c.text;
    }
  }
}

// Sets the KORVEL_* variables of a case and clears the others.
void SetEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
  // Every variable Load reads in these tests is listed, because one left over from an earlier case
  // would change the result.
  for (const char* name :
       {"KORVEL_API_URL", "KORVEL_SPEC_URL", "KORVEL_API_TOKEN", "KORVEL_API_HEADERS",
        "KORVEL_SPEC_HEADERS", "KORVEL_MAX_RESPONSE_BYTES", "KORVEL_MAX_DESCRIPTION_BYTES",
        "KORVEL_MAX_LINE_BYTES", "KORVEL_MAX_RESULT_BYTES", "KORVEL_CALL_TIMEOUT",
        "KORVEL_CALL_TOOLS", "KORVEL_SCHEMA_REFS", "KORVEL_TOOLS", "KORVEL_FETCH_TIMEOUT",
        "KORVEL_CATEGORIES", "KORVEL_RETRIES", "KORVEL_CALL_LOG"}) {
    unsetenv(name);
  }
  // Set after the clearing loop, so a case's own values always survive it.
  for (const auto& [name, value] : vars) setenv(name, value, 1);
}

TEST(Config, CredentialsAndDescriptionLocation) {
  SetEnv({{"KORVEL_SPEC_URL", "/etc/api.json"},
          {"KORVEL_API_TOKEN", "t0k3n"},
          {"KORVEL_API_HEADERS", "X-API-Key: secret-key\nX-Version: 2"},
          {"KORVEL_SPEC_HEADERS", "X-Docs: d"}});
  auto cfg = Load();
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->api_base_url, "");  // taken from the description
  EXPECT_EQ(cfg->description_url, "/etc/api.json");
  // The token becomes a Bearer Authorization header next to the parsed KORVEL_API_HEADERS lines.
  // The KORVEL_SPEC_HEADERS lines go only to description_headers.
  EXPECT_EQ(cfg->OperationHeaders(), (Headers{{"Authorization", "Bearer t0k3n"},
                                              {"X-API-Key", "secret-key"},
                                              {"X-Version", "2"}}));
  EXPECT_EQ(cfg->description_headers, (Headers{{"X-Docs", "d"}}));

  SetEnv({{"KORVEL_SPEC_URL", "/etc/api.json"}, {"KORVEL_API_URL", "http://api.test"}});
  EXPECT_EQ(Load()->api_base_url, "http://api.test");  // a set base always wins
  SetEnv({});
  // With nothing set, no operation header is added at all.
  EXPECT_TRUE(Load()->OperationHeaders().empty());
}

// None of the expected messages contain any part of the values, only the variable name and a line
// number. A token with a line break is refused outright, so its second line never becomes a
// header.
TEST(Config, BadCredentialsStopLoadingWithoutShowingTheValue) {
  struct Case {
    const char* variable;
    const char* value;
    const char* error;
  } cases[] = {
      {"KORVEL_API_HEADERS", "X-A: ok\nsecret-value",
       "KORVEL_API_HEADERS line 2: expected \"Name: value\""},
      {"KORVEL_SPEC_HEADERS", "X secret: v",
       "KORVEL_SPEC_HEADERS line 1: expected \"Name: value\""},
      {"KORVEL_API_TOKEN", "secret\nX-Injected: 1", "KORVEL_API_TOKEN must be one line"},
  };
  for (const auto& c : cases) {
    SetEnv({{c.variable, c.value}});
    auto cfg = Load();
    ASSERT_FALSE(cfg) << c.variable;
    EXPECT_EQ(cfg.error().message(), c.error);
  }
  SetEnv({});
}

TEST(Config, SizeLimits) {
  SetEnv({});
  auto defaults = Load();
  ASSERT_TRUE(defaults);
  // The defaults are 16 MiB (2^24 = 16777216) for responses and lines, and 64 MiB (2^26 =
  // 67108864) for the description.
  EXPECT_EQ(defaults->max_response_bytes, 16777216u);
  EXPECT_EQ(defaults->max_description_bytes, 67108864u);
  EXPECT_EQ(defaults->max_line_bytes, 16777216u);

  SetEnv({{"KORVEL_MAX_RESPONSE_BYTES", "1000"},
          {"KORVEL_MAX_DESCRIPTION_BYTES", "2000"},
          {"KORVEL_MAX_LINE_BYTES", "3000"}});
  auto set = Load();
  ASSERT_TRUE(set);
  EXPECT_EQ(set->max_response_bytes, 1000u);
  EXPECT_EQ(set->max_description_bytes, 2000u);
  EXPECT_EQ(set->max_line_bytes, 3000u);

  // These cases are zero, a negative, a unit suffix, a leading space, and a 23-digit number beyond
  // any 64-bit size. All of them give the same message.
  for (const char* bad : {"0", "-1", "1k", " 5", "99999999999999999999999"}) {
    SetEnv({{"KORVEL_MAX_LINE_BYTES", bad}});
    auto cfg = Load();
    ASSERT_FALSE(cfg) << bad;
    EXPECT_EQ(cfg.error().message(),
              "KORVEL_MAX_LINE_BYTES must be a positive whole number of bytes");
  }
  SetEnv({});
}

// want 0 marks a refused value, since 0 is never accepted here. The range is 1024 to 16777216
// inclusive, so the values just outside it, 1023 and 16777217, are refused.
TEST(Config, ResultBudget) {
  struct Case {
    const char* value;  // null: unset
    size_t want;        // 0: refused
  } cases[] = {
      {nullptr, 60000}, {"", 60000},     {"1024", 1024}, {"16777216", 16777216},
      {"1023", 0},      {"16777217", 0}, {"0", 0},       {"-1", 0},
      {"60k", 0},       {" 60000", 0},
  };
  for (const auto& c : cases) {
    SetEnv({});
    if (c.value) setenv("KORVEL_MAX_RESULT_BYTES", c.value, 1);
    auto cfg = Load();
    const char* shown = c.value ? c.value : "(unset)";
    if (c.want == 0) {
      ASSERT_FALSE(cfg) << shown;
      EXPECT_EQ(cfg.error().message(),
                "KORVEL_MAX_RESULT_BYTES must be a whole number of bytes from 1024 to 16777216");
    } else {
      ASSERT_TRUE(cfg) << shown << ": " << cfg.error().message();
      EXPECT_EQ(cfg->max_result_bytes, c.want) << shown;
    }
  }
  SetEnv({});
}

// Only plain digits from 1 to 86400 (24 × 3600) pass. A sign, a fraction, an exponent or a suffix
// is refused, but leading zeros are fine: 0030 reads as 30.
TEST(Config, CallTimeout) {
  struct Case {
    const char* value;  // null: unset
    int64_t want;       // 0: refused
  } cases[] = {
      {nullptr, 600}, {"", 600},     {"1", 1},   {"90", 90}, {"86400", 86400},
      {"0", 0},       {"86401", 0},  {"-5", 0},  {"1.5", 0}, {" 30", 0},
      {"30s", 0},     {"999999", 0}, {"1e3", 0}, {"+30", 0}, {"0030", 30},
  };
  for (const auto& c : cases) {
    SetEnv({});
    if (c.value) setenv("KORVEL_CALL_TIMEOUT", c.value, 1);
    auto cfg = Load();
    const char* shown = c.value ? c.value : "(unset)";
    if (c.want == 0) {
      ASSERT_FALSE(cfg) << shown;
      EXPECT_EQ(cfg.error().message(),
                "KORVEL_CALL_TIMEOUT must be a whole number of seconds from 1 to 86400");
    } else {
      ASSERT_TRUE(cfg) << shown << ": " << cfg.error().message();
      EXPECT_EQ(cfg->call_timeout.count(), c.want) << shown;
    }
  }
  SetEnv({});
}

// KORVEL_TOOLS is split on commas, each entry is trimmed, and empty entries are dropped. Both
// choice values are matched case-sensitively, so Split and inlined are refused.
TEST(Config, ToolChoices) {
  SetEnv({});
  auto plain = Load();
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->split_call_tools);
  EXPECT_FALSE(plain->inline_schema_refs);
  EXPECT_TRUE(plain->pinned_tools.empty());

  SetEnv({{"KORVEL_CALL_TOOLS", "split"},
          {"KORVEL_SCHEMA_REFS", "inline"},
          {"KORVEL_TOOLS", " books , getBook,,repos/get "}});
  auto set = Load();
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_TRUE(set->split_call_tools);
  EXPECT_TRUE(set->inline_schema_refs);
  EXPECT_EQ(set->pinned_tools, (std::vector<std::string>{"books", "getBook", "repos/get"}));

  SetEnv({{"KORVEL_CALL_TOOLS", "Split"}});
  ASSERT_FALSE(Load());
  // Load is called again for the message because the first result was only tested. Each call
  // rereads the environment.
  EXPECT_EQ(Load().error().message(), "KORVEL_CALL_TOOLS must be single or split");
  SetEnv({{"KORVEL_SCHEMA_REFS", "inlined"}});
  ASSERT_FALSE(Load());
  EXPECT_EQ(Load().error().message(), "KORVEL_SCHEMA_REFS must be keep or inline");
  SetEnv({});
}

// The defaults are 2 retries and CallLog::kCalls. Each case sets just one variable, so the other
// keeps its default.
TEST(Config, RetriesAndCallLog) {
  struct Case {
    const char* name;
    const char* value;
    std::optional<int> retries;       // KORVEL_RETRIES: none when refused
    std::optional<CallLog> call_log;  // KORVEL_CALL_LOG: none when refused
  } cases[] = {
      {"KORVEL_RETRIES", "", 2, CallLog::kCalls},
      {"KORVEL_RETRIES", "0", 0, CallLog::kCalls},
      {"KORVEL_RETRIES", "10", 10, CallLog::kCalls},
      {"KORVEL_RETRIES", "11", std::nullopt, std::nullopt},
      {"KORVEL_RETRIES", "-1", std::nullopt, std::nullopt},
      {"KORVEL_RETRIES", "two", std::nullopt, std::nullopt},
      {"KORVEL_CALL_LOG", "off", 2, CallLog::kOff},
      {"KORVEL_CALL_LOG", "writes", 2, CallLog::kWrites},
      {"KORVEL_CALL_LOG", "calls", 2, CallLog::kCalls},
      {"KORVEL_CALL_LOG", "all", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SetEnv({{c.name, c.value}});
    auto cfg = Load();
    std::string shown = std::string(c.name) + "=" + c.value;
    // Both optionals are empty together in a refused row, so testing retries alone picks out
    // refusals of either variable.
    if (!c.retries) {
      ASSERT_FALSE(cfg) << shown;
      EXPECT_EQ(cfg.error().message(), std::string(c.name) == "KORVEL_RETRIES"
                                           ? "KORVEL_RETRIES must be a whole number from 0 to 10"
                                           : "KORVEL_CALL_LOG must be off, calls or writes")
          << shown;
      continue;
    }
    ASSERT_TRUE(cfg) << shown << ": " << cfg.error().message();
    EXPECT_EQ(cfg->retries, *c.retries) << shown;
    EXPECT_EQ(cfg->call_log, *c.call_log) << shown;
  }
  SetEnv({});
}

// Matching is exact and lowercase: Tags and the singular path are refused, while unset and empty
// both mean auto.
TEST(Config, Categories) {
  struct Case {
    const char* value;                   // null: unset
    std::optional<CategoriesFrom> want;  // none: refused
  } cases[] = {{nullptr, CategoriesFrom::kAuto},
               {"", CategoriesFrom::kAuto},
               {"auto", CategoriesFrom::kAuto},
               {"tags", CategoriesFrom::kTags},
               {"paths", CategoriesFrom::kPaths},
               {"Tags", std::nullopt},
               {"path", std::nullopt}};
  for (const auto& c : cases) {
    SetEnv({});
    if (c.value) setenv("KORVEL_CATEGORIES", c.value, 1);
    auto cfg = Load();
    std::string shown = c.value ? c.value : "(unset)";
    if (!c.want) {
      ASSERT_FALSE(cfg) << shown;
      EXPECT_EQ(cfg.error().message(), "KORVEL_CATEGORIES must be auto, tags or paths") << shown;
    } else {
      ASSERT_TRUE(cfg) << shown << ": " << cfg.error().message();
      EXPECT_EQ(cfg->categories_from, *c.want) << shown;
    }
  }
  SetEnv({});
}

// The default is 5 seconds, and the accepted range is 1 to 600.
TEST(Config, FetchTimeout) {
  struct Case {
    const char* value;  // null: unset
    int64_t want;       // 0: refused
  } cases[] = {{nullptr, 5}, {"", 5}, {"1", 1}, {"600", 600}, {"0", 0}, {"601", 0}, {"2s", 0}};
  for (const auto& c : cases) {
    SetEnv({});
    if (c.value) setenv("KORVEL_FETCH_TIMEOUT", c.value, 1);
    auto cfg = Load();
    const char* shown = c.value ? c.value : "(unset)";
    if (c.want == 0) {
      ASSERT_FALSE(cfg) << shown;
      EXPECT_EQ(cfg.error().message(),
                "KORVEL_FETCH_TIMEOUT must be a whole number of seconds from 1 to 600");
    } else {
      ASSERT_TRUE(cfg) << shown << ": " << cfg.error().message();
      EXPECT_EQ(cfg->fetch_timeout.count(), c.want) << shown;
    }
  }
  SetEnv({});
}

}  // namespace
}  // namespace korvel::config

namespace korvel::config {
namespace {

TEST(Config, QueryAndForwardLines) {
  // Only the first = splits, so a=b is the value. Surrounding spaces are trimmed from the name,
  // but the trailing space of acme is kept in the value.
  auto query = ParseQueryLines("api_key=a=b\r\n\n  tenant =acme \nempty=");
  ASSERT_TRUE(query);
  EXPECT_EQ(*query, (QueryFields{{"api_key", "a=b"}, {"tenant", "acme "}, {"empty", ""}}));
  // A line without =, an empty name, or a control byte in a later line's name is refused.
  for (const char* bad : {"no-equals", "=value", "ok=1\nbad\x01=2"}) {
    EXPECT_FALSE(ParseQueryLines(bad)) << bad;
  }
  EXPECT_EQ(ParseQueryLines("a=1\nbroken").error().message(), "line 2: expected \"name=value\"");

  auto forward = ParseForwardLines("X-Upstream-Token: Authorization\n\nX-A:X-B");
  ASSERT_TRUE(forward);
  EXPECT_EQ(*forward, (ForwardedFields{{"X-Upstream-Token", "Authorization"}, {"X-A", "X-B"}}));
  // Both sides of the colon must be non-empty and contain no spaces.
  for (const char* bad : {"X-Only", "X-A:", ": X-B", "X A: X-B", "X-A: X B"}) {
    EXPECT_FALSE(ParseForwardLines(bad)) << bad;
  }
}

// Load with the given variables set and every other credential variable unset.
Result<Config> LoadWith(const std::map<std::string, std::string>& env) {
  for (const char* name :
       {"KORVEL_API_TOKEN", "KORVEL_OAUTH_CLIENT_ID", "KORVEL_OAUTH_CLIENT_SECRET",
        "KORVEL_OAUTH_CLIENT_AUTH", "KORVEL_OAUTH_TOKEN_URL", "KORVEL_API_KEY", "KORVEL_API_QUERY",
        "KORVEL_HTTP_TOKEN", "KORVEL_HTTP_ISSUER", "KORVEL_HTTP_FORWARD_HEADERS"}) {
    unsetenv(name);
  }
  // The case's variables are set only after the credential list is cleared, so they always take
  // effect.
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  auto cfg = Load();
  // This unsets the case's own variables afterwards, which also clears ones outside the list
  // above, such as KORVEL_OAUTH_SCOPES.
  for (const auto& [name, value] : env) unsetenv(name.c_str());
  return cfg;
}

// The OAuth client id and secret go together, and KORVEL_API_TOKEN excludes them. Forwarding
// Authorization is refused only alongside KORVEL_HTTP_TOKEN or KORVEL_HTTP_ISSUER, and the
// lowercase authorization line still trips that check, so the name is compared without regard to
// case.
TEST(Config, CredentialSettingsThatCannotGoTogether) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string error;  // empty: loads
  } cases[] = {
      {{{"KORVEL_OAUTH_CLIENT_ID", "id"}, {"KORVEL_OAUTH_CLIENT_SECRET", "sec-1"}}, ""},
      {{{"KORVEL_OAUTH_CLIENT_ID", "id"}},
       "KORVEL_OAUTH_CLIENT_ID and KORVEL_OAUTH_CLIENT_SECRET must be set together"},
      {{{"KORVEL_OAUTH_CLIENT_ID", "id"},
        {"KORVEL_OAUTH_CLIENT_SECRET", "sec-1"},
        {"KORVEL_API_TOKEN", "tok-1"}},
       "KORVEL_API_TOKEN and KORVEL_OAUTH_CLIENT_ID are both set: use one of them"},
      {{{"KORVEL_OAUTH_CLIENT_AUTH", "post"}},
       "KORVEL_OAUTH_CLIENT_AUTH must be \"basic\" or \"body\""},
      {{{"KORVEL_API_KEY", "k\n1"}}, "KORVEL_API_KEY must be one line"},
      {{{"KORVEL_API_QUERY", "key"}}, "KORVEL_API_QUERY line 1: expected \"name=value\""},
      // Forwarding Authorization is refused only while it authenticates korvel-mcp.
      {{{"KORVEL_HTTP_FORWARD_HEADERS", "Authorization: Authorization"}}, ""},
      {{{"KORVEL_HTTP_FORWARD_HEADERS", "X-Token: X-Api-Token\nauthorization: Authorization"},
        {"KORVEL_HTTP_TOKEN", "endpoint"}},
       "KORVEL_HTTP_FORWARD_HEADERS cannot forward Authorization: with KORVEL_HTTP_TOKEN set it "
       "carries the token for korvel-mcp itself"},
      {{{"KORVEL_HTTP_FORWARD_HEADERS", "Authorization: Authorization"},
        {"KORVEL_HTTP_ISSUER", "https://login.example.com"}},
       "KORVEL_HTTP_FORWARD_HEADERS cannot forward Authorization: with KORVEL_HTTP_ISSUER set it "
       "carries the token for korvel-mcp itself"},
  };
  for (const Case& c : cases) {
    auto cfg = LoadWith(c.env);
    if (c.error.empty()) {
      EXPECT_TRUE(cfg) << cfg.error().message();
    } else {
      ASSERT_FALSE(cfg) << c.error;
      EXPECT_EQ(cfg.error().message(), c.error);
    }
  }
  auto body = LoadWith({{"KORVEL_OAUTH_CLIENT_ID", "id"},
                        {"KORVEL_OAUTH_CLIENT_SECRET", "sec-1"},
                        {"KORVEL_OAUTH_CLIENT_AUTH", "body"},
                        {"KORVEL_OAUTH_SCOPES", "a b"}});
  ASSERT_TRUE(body);
  // body selects auth_in_body, and the scopes are kept as one string, space included.
  EXPECT_TRUE(body->oauth.enabled() && body->oauth.auth_in_body);
  EXPECT_EQ(body->oauth.scopes, "a b");
}

}  // namespace
}  // namespace korvel::config
