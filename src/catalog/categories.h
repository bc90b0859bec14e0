// The categories of operations: their tags, except where tags carry no
// grouping, where the first segment of the path that says what an operation
// acts on stands in (/v1/customers/{id} -> customers).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "specloader/tool_spec.h"

namespace korvel::catalog {

// Where categories come from (KORVEL_CATEGORIES).
enum class CategorySource {
  // Tags, and paths where tags carry no grouping: for every operation when
  // no operation has a tag; when one tag holds more than half of a
  // description of over 100 operations, for that tag's operations only.
  kAuto,
  kTags,   // tags only; an untagged operation is in "other"
  kPaths,  // every operation's path category, whatever its tags
};

// The tag that holds more than half of specs when there are over 100 of
// them; none when no tag does.
std::optional<std::string> DominantTag(const std::vector<specloader::ToolSpec>& specs);

// The category of path: its first literal segment after the segments that
// every path of the description starts with (common_prefix of them) and
// after version segments (v1, v2beta1, 2010-04-01); "other" when none is left.
std::string PathCategory(std::string_view path, size_t common_prefix);

// How many leading literal segments all paths share (none when fewer than
// two paths).
size_t CommonPathPrefix(const std::vector<specloader::ToolSpec>& specs);

// Sets every spec's tags to its categories as source says. In kAuto, an
// operation of the dominant tag has that tag replaced by its path category;
// a path category that equals a tag of the description but for letter case
// is spelled as that tag, so the dominant tag's operations whose segment
// names a tag (the dominant one included) stay in that tag's category.
void AssignCategories(std::vector<specloader::ToolSpec>& specs, CategorySource source);

}  // namespace korvel::catalog
