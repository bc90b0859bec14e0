// Categories for descriptions whose tags do not sort their operations: when
// no operation has a tag, or when one tag holds more than half of a
// description of over 100 operations, each operation's category becomes the
// first segment of its path that says what it acts on (/v1/customers/{id} ->
// customers).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "specloader/tool_spec.h"

namespace korvel::catalog {

// Whether the tags of specs are not worth their name as categories.
bool NeedsPathCategories(const std::vector<specloader::ToolSpec>& specs);

// The category of path: its first literal segment after the segments that
// every path of the description starts with (common_prefix of them) and
// after version segments (v1, v2beta1, 2010-04-01); "other" when none is left.
std::string PathCategory(std::string_view path, size_t common_prefix);

// How many leading literal segments all paths share (none when fewer than
// two paths).
size_t CommonPathPrefix(const std::vector<specloader::ToolSpec>& specs);

// Replaces every spec's tags by its path category when NeedsPathCategories.
void DerivePathCategories(std::vector<specloader::ToolSpec>& specs);

}  // namespace korvel::catalog
