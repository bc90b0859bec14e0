/*
 * Decides whether an operation is offered, from the include and exclude rules and the read-only
 * switch. StarMatches does wildcard matching within one string, and SegmentsMatch applies it
 * segment by segment, with "**" spanning segments. RuleMatches picks the comparison by rule kind.
 * Offers combines the rules: include first, then exclude, then the read-only check.
 */
#include "catalog/operation_filter.h"

#include <algorithm>
#include <span>

#include "util/text.h"

namespace korvel::catalog {
namespace {

using config::OperationRule;
using config::RuleKind;

// Whether glob matches all of s, "*" standing for any run of characters.
// Greedy with one point to return to: the last "*" seen.
bool StarMatches(std::string_view glob, std::string_view s) {
  // On a mismatch after a "*", that star is made to take one more character and matching resumes
  // from there; only the last star seen is returned to.
  size_t g = 0, i = 0, star = std::string_view::npos, resume = 0;
  while (i < s.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      resume = i;
    } else if (g < glob.size() && glob[g] == s[i]) {
      ++g;
      ++i;
    } else if (star != std::string_view::npos) {
      g = star + 1;
      i = ++resume;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

std::vector<std::string_view> Segments(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  return text::Split(path, "/");
}

bool SegmentsMatch(std::span<const std::string_view> glob, std::span<const std::string_view> path) {
  if (glob.empty()) return path.empty();
  if (glob.front() == "**") {
    // Tries every number of skipped segments, from none to all, so a trailing "**" also matches no
    // segment at all.
    for (size_t skip = 0; skip <= path.size(); ++skip) {
      if (SegmentsMatch(glob.subspan(1), path.subspan(skip))) return true;
    }
    return false;
  }
  return !path.empty() && StarMatches(glob.front(), path.front()) &&
         SegmentsMatch(glob.subspan(1), path.subspan(1));
}

bool IsRead(std::string_view method) { return method == "GET" || method == "HEAD"; }

}  // namespace

bool NameGlobMatches(std::string_view glob, std::string_view name) {
  return StarMatches(glob, name);
}

bool PathGlobMatches(std::string_view glob, std::string_view path) {
  std::vector<std::string_view> g = Segments(glob), p = Segments(path);
  return SegmentsMatch(g, p);
}

bool RuleMatches(const OperationRule& rule, const specloader::ToolSpec& spec,
                 std::string_view tool_name) {
  switch (rule.kind) {
    case RuleKind::kTag:
      // Tag patterns are compared exactly, without globbing, and an untagged operation matches
      // only "other".
      if (spec.tags.empty()) return rule.pattern == "other";
      return std::ranges::find(spec.tags, rule.pattern) != spec.tags.end();
    case RuleKind::kMethod:
      return spec.method == rule.pattern;
    case RuleKind::kPath:
      return PathGlobMatches(rule.pattern, spec.path);
    case RuleKind::kName:
      // The tool name is tried only when it differs from the operation's name.
      return NameGlobMatches(rule.pattern, spec.name) ||
             (tool_name != spec.name && NameGlobMatches(rule.pattern, tool_name));
  }
  return false;
}

bool Offers(const OperationFilter& filter, const specloader::ToolSpec& spec,
            std::string_view tool_name) {
  auto matches = [&](const OperationRule& rule) { return RuleMatches(rule, spec, tool_name); };
  if (!filter.include.empty() && std::ranges::none_of(filter.include, matches)) return false;
  // Exclude wins over include: an operation that an exclude rule matches is hidden even if an
  // include rule names it.
  if (std::ranges::any_of(filter.exclude, matches)) return false;
  if (!filter.read_only || IsRead(spec.method)) return true;
  // Some APIs read with POST (search endpoints): an operator who names one
  // keeps it.
  return std::ranges::any_of(filter.include, [&](const OperationRule& rule) {
    // In read-only mode only a name: include rule keeps an operation that is neither GET nor HEAD.
    // A tag: or path: include does not, so a POST search operation matched only by tag stays
    // hidden.
    return rule.kind == RuleKind::kName && matches(rule);
  });
}

std::string UnmatchedRuleLine(std::string_view variable, const OperationRule& rule) {
  return std::string(variable) + " rule " + text::InQuotes(rule.text) + " matches no operation";
}

}  // namespace korvel::catalog
