// The rules of KORVEL_INCLUDE and KORVEL_EXCLUDE as read from their text,
// and the rule texts that stop start-up, naming the setting and the rule.
#include "config/operation_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/config.h"

namespace korvel::config {
namespace {

// kKinds is indexed by the integer value of r.kind, so its order must follow OperationRule's kind
// enumerators. Rules print as kind=pattern (text), joined by " | ".
std::string Show(const std::vector<OperationRule>& rules) {
  static const char* kKinds[] = {"tag", "method", "path", "name"};
  std::string out;
  for (const OperationRule& r : rules) {
    if (!out.empty()) out += " | ";
    out += std::string(kKinds[static_cast<int>(r.kind)]) + "=" + r.pattern + " (" + r.text + ")";
  }
  return out;
}

// Empty or blank text gives no rules. A bare word is a name rule, and a method pattern is
// upper-cased. Pattern and text lose their outer spaces but keep inner ones. Only the first colon
// splits, so name:repos:get keeps repos:get as its pattern.
TEST(OperationRulesTest, ParsesEachKind) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"", ""},
      {" \t ", ""},
      {"tag:billing", "tag=billing (tag:billing)"},
      {"method:delete", "method=DELETE (method:delete)"},
      {" path:/repos/*/issues/** ", "path=/repos/*/issues/** (path:/repos/*/issues/**)"},
      {"name:get*", "name=get* (name:get*)"},
      {"searchCode", "name=searchCode (searchCode)"},
      {"tag: Admin Tools ", "tag=Admin Tools (tag: Admin Tools)"},
      {"name:repos:get", "name=repos:get (name:repos:get)"},
      {"tag:a,method:GET, listPets",
       "tag=a (tag:a) | method=GET (method:GET) | name=listPets (listPets)"},
  };
  for (const auto& c : cases) {
    auto rules = ParseOperationRules("KORVEL_INCLUDE", c.text);
    ASSERT_TRUE(rules) << c.text << ": " << rules.error().message();
    EXPECT_EQ(Show(*rules), c.want) << c.text;
  }
}

// Empty entries come from doubled or trailing commas. Prefixes are case-sensitive, so Tag:x is
// refused. A value that is blank after trimming is refused, and the message quotes the trimmed
// rule "tag:". A method containing a space names no method.
TEST(OperationRulesTest, RefusesMalformedRulesNamingThem) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"tag:a,,tag:b", "KORVEL_EXCLUDE: an empty rule (a comma too many)"},
      {"tag:a,", "KORVEL_EXCLUDE: an empty rule (a comma too many)"},
      {"verb:GET",
       "KORVEL_EXCLUDE: rule \"verb:GET\" is not tag:, method:, path: or name: followed by a "
       "value"},
      {"method:",
       "KORVEL_EXCLUDE: rule \"method:\" is not tag:, method:, path: or name: followed by a "
       "value"},
      {"Tag:x",
       "KORVEL_EXCLUDE: rule \"Tag:x\" is not tag:, method:, path: or name: followed by a value"},
      {"tag:  ",
       "KORVEL_EXCLUDE: rule \"tag:\" is not tag:, method:, path: or name: followed by a value"},
      {"method:GE T", "KORVEL_EXCLUDE: rule \"method:GE T\" names no method"},
  };
  for (const auto& c : cases) {
    auto rules = ParseOperationRules("KORVEL_EXCLUDE", c.text);
    ASSERT_FALSE(rules) << c.text;
    EXPECT_EQ(rules.error().message(), c.error) << c.text;
  }
}

// Each non-empty include or exclude text here holds one rule, so 1 or 0 is the expected count. An
// empty KORVEL_READ_ONLY counts as off, and yes is refused.
TEST(OperationRulesTest, LoadReadsTheFilterSettings) {
  struct Case {
    const char* include;
    const char* exclude;
    const char* read_only;
    const char* error;  // null: loads
  } cases[] = {
      {"tag:a", "method:DELETE", "1", nullptr},
      {"", "", "0", nullptr},
      {"", "", "", nullptr},
      {"verb:GET", "", "",
       "KORVEL_INCLUDE: rule \"verb:GET\" is not tag:, method:, path: or name: followed by a "
       "value"},
      {"", "tag:a,,", "", "KORVEL_EXCLUDE: an empty rule (a comma too many)"},
      {"", "", "yes", "KORVEL_READ_ONLY must be 0 or 1"},
  };
  for (const auto& c : cases) {
    // setenv with "" sets the variable to empty rather than unsetting it, and Load treats that
    // like no rules.
    setenv("KORVEL_INCLUDE", c.include, 1);
    setenv("KORVEL_EXCLUDE", c.exclude, 1);
    setenv("KORVEL_READ_ONLY", c.read_only, 1);
    auto cfg = Load();
    if (c.error) {
      ASSERT_FALSE(cfg) << c.include << c.exclude << c.read_only;
      EXPECT_EQ(cfg.error().message(), c.error);
    } else {
      ASSERT_TRUE(cfg) << cfg.error().message();
      EXPECT_EQ(cfg->include_rules.size(), *c.include ? 1u : 0u);
      EXPECT_EQ(cfg->exclude_rules.size(), *c.exclude ? 1u : 0u);
      EXPECT_EQ(cfg->read_only, std::string(c.read_only) == "1");
    }
  }
  // Unsets the three variables, so later tests load without these filters.
  unsetenv("KORVEL_INCLUDE");
  unsetenv("KORVEL_EXCLUDE");
  unsetenv("KORVEL_READ_ONLY");
}

}  // namespace
}  // namespace korvel::config
