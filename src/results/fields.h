// Field selection: a call asks for only some fields of its JSON result, by
// dotted paths ("name", "owner.login", "items.name"), and gets those alone.
#pragma once

#include <string>
#include <vector>

#include "results/json_outline.h"

namespace korvel::results {

struct SelectedFields {
  std::string text;                    // compact JSON
  std::vector<std::string> unmatched;  // paths that matched nothing, as given
};

// Keeps the members of the compact JSON that o outlines that the dotted
// paths name, in their order in the document. A path goes through lists: it
// applies to every item. When the value is a list, the paths apply to every
// item; when it is an object that wraps one list (its only list member, or
// its one member named items, data, results, values, records or entries),
// a path that names none of the object's own members applies to the list's
// items. Items that are not objects are kept as they are. A path that meets
// a member it cannot go into (a number, say) does not match there.
SelectedFields SelectFields(const Outline& o, const std::vector<std::string>& paths);

}  // namespace korvel::results
