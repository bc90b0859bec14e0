// Which operations of a description are offered at all: the rules of
// KORVEL_INCLUDE and KORVEL_EXCLUDE and KORVEL_READ_ONLY, matched against an
// operation's category, method, path template, name and alias.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/operation_rules.h"
#include "specloader/tool_spec.h"

namespace korvel::catalog {

struct OperationFilter {
  std::vector<config::OperationRule> include;  // none: every operation is included
  std::vector<config::OperationRule> exclude;
  // Only GET and HEAD operations, and those a name: rule of include matches.
  bool read_only = false;

  // Whether it may hold any operation back.
  bool active() const { return read_only || !include.empty() || !exclude.empty(); }
};

// Whether glob matches all of name: "*" (and "**") match any run of
// characters, none included; every other character matches itself.
bool NameGlobMatches(std::string_view glob, std::string_view name);

// Whether glob matches all of the path template path, segment by segment
// (a leading "/" of either is ignored): a "**" segment matches any number of
// segments, none included; within another segment "*" matches any run of
// characters, so a "*" segment matches exactly one segment ("{owner}" too).
bool PathGlobMatches(std::string_view glob, std::string_view path);

// Whether rule matches spec, whose categories (its tags; "other" when it has
// none) and name are settled and whose native tool is named tool_name.
bool RuleMatches(const config::OperationRule& rule, const specloader::ToolSpec& spec,
                 std::string_view tool_name);

// Whether filter offers spec (as RuleMatches takes it).
bool Offers(const OperationFilter& filter, const specloader::ToolSpec& spec,
            std::string_view tool_name);

// A rule that matched no operation, as the warning names it:
// "KORVEL_EXCLUDE rule \"tag:admin\" matches no operation".
std::string UnmatchedRuleLine(std::string_view variable, const config::OperationRule& rule);

}  // namespace korvel::catalog
