/*
 * Splits a setting's text on commas, trims each item of spaces and tabs, and turns each into an
 * OperationRule. A prefix from kKinds picks the kind, and text without ':' stays a name: rule.
 * Method rules must be HTTP tokens and are upper-cased. One empty item or unreadable rule fails
 * the whole list.
 */
#include "config/operation_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "util/text.h"

namespace korvel::config {
namespace {

constexpr std::array<std::pair<std::string_view, RuleKind>, 4> kKinds = {{
    {"tag:", RuleKind::kTag},
    {"method:", RuleKind::kMethod},
    {"path:", RuleKind::kPath},
    {"name:", RuleKind::kName},
}};

std::string_view TrimBlanks(std::string_view s) {
  size_t start = s.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  // Once start is found, find_last_not_of cannot return npos; for " a\t" start and end are both 1,
  // giving "a".
  return s.substr(start, s.find_last_not_of(" \t") - start + 1);
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// One trimmed, non-empty rule.
Result<OperationRule> ParseRule(std::string_view variable, std::string_view text) {
  auto refuse = [&](std::string_view why) {
    return Fail(std::string(variable) + ": rule " + text::InQuotes(text) + " " + std::string(why));
  };
  OperationRule rule{
      .kind = RuleKind::kName, .pattern = std::string(text), .text = std::string(text)};
  // Any colon requires a known prefix, so "foo:bar" is refused rather than read as a name.
  // "name:a:b" matches "name:" and keeps "a:b" as its pattern.
  if (text.find(':') != std::string_view::npos) {
    auto kind = std::find_if(kKinds.begin(), kKinds.end(),
                             [text](const auto& k) { return text.starts_with(k.first); });
    // "tag:  " trims to nothing after its prefix and is refused here.
    if (kind == kKinds.end() || TrimBlanks(text.substr(kind->first.size())).empty()) {
      return refuse("is not tag:, method:, path: or name: followed by a value");
    }
    rule.kind = kind->second;
    rule.pattern = std::string(TrimBlanks(text.substr(kind->first.size())));
  }
  if (rule.kind == RuleKind::kMethod) {
    if (!text::IsHttpToken(rule.pattern)) return refuse("names no method");
    // Only ASCII letters change, so "method:get" becomes "GET".
    rule.pattern = Upper(rule.pattern);
  }
  return rule;
}

}  // namespace

Result<std::vector<OperationRule>> ParseOperationRules(std::string_view variable,
                                                       std::string_view text) {
  std::vector<OperationRule> rules;
  // Returning early keeps blank text from becoming one empty item that would fail below.
  if (TrimBlanks(text).empty()) return rules;
  for (std::string_view item : text::Split(text, ",")) {
    std::string_view trimmed = TrimBlanks(item);
    // "a,,b" and a trailing "a," both fail here.
    if (trimmed.empty()) return Fail(std::string(variable) + ": an empty rule (a comma too many)");
    auto rule = ParseRule(variable, trimmed);
    if (!rule) return Fail(rule.error());
    rules.push_back(std::move(*rule));
  }
  return rules;
}

}  // namespace korvel::config
