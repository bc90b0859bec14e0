// The rules of KORVEL_INCLUDE and KORVEL_EXCLUDE, which decide which of the
// description's operations are offered at all: what a rule is and how a
// list of them is read. Matching them to operations is the catalogue's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace korvel::config {

enum class RuleKind {
  kTag,     // tag:<category>, the category exactly
  kMethod,  // method:<METHOD>, any letter case
  kPath,    // path:<glob> on the path template
  kName,    // name:<glob> on the operation's name or alias; a bare word
};

struct OperationRule {
  RuleKind kind = RuleKind::kName;
  // What follows the kind: a category, a method in upper case, or a glob.
  std::string pattern;
  // The rule as written, trimmed, for the log lines that name it.
  std::string text;
  bool operator==(const OperationRule&) const = default;
};

// Reads a comma-separated list of rules (variable names the setting in the
// failures). Each rule is trimmed of spaces and tabs; "tag:", "method:",
// "path:" and "name:" (in lower case) name its kind, and a word without ":"
// is a name: rule. Empty text (or only blanks) is no rule. Fails with
//   "%s: an empty rule (a comma too many)"
//   "%s: rule \"%s\" is not tag:, method:, path: or name: followed by a value"
//   "%s: rule \"%s\" names no method"   (a method that is not a token)
// where the first %s is variable and the second the rule as written.
Result<std::vector<OperationRule>> ParseOperationRules(std::string_view variable,
                                                       std::string_view text);

}  // namespace korvel::config
