// Field selection: a call asks for only some fields of its JSON result, by
// dotted paths ("name", "owner.login", "items.name"), and gets those alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "results/json_outline.h"
#include "util/context.h"

namespace korvel::results {

// The most paths a call's fields may name, and the most bytes they may take
// in all: far more than a result has room to show, and few enough that
// selecting them costs a large body little.
inline constexpr std::size_t kMaxFieldPaths = 256;
inline constexpr std::size_t kMaxFieldBytes = 16384;

// Empty when the paths are within the bounds above; otherwise the refusal a
// call gets, as "fields names 300000 paths, more than the 256 a call takes;
// ask for fewer, or for the object that holds the ones you need." (or
// "fields takes 20000 bytes, more than the 16384 a call takes; ...").
std::string FieldsRefusal(const std::vector<std::string>& paths);

struct SelectedFields {
  std::string text;                    // compact JSON
  std::vector<std::string> unmatched;  // paths that matched nothing, as given
  bool stopped = false;                // ctx was cancelled first: text is unfinished
};

// Keeps the members of the compact JSON that o outlines that the dotted
// paths name, in their order in the document. A path goes through lists: it
// applies to every item. When the value is a list, the paths apply to every
// item; when it is an object that wraps one list (its only list member, or
// its one member named items, data, results, values, records or entries),
// a path that names none of the object's own members applies to the list's
// items. Items that are not objects are kept as they are. A path that meets
// a member it cannot go into (a number, say) does not match there.
// Stops early, marking the result stopped, once ctx (when not null) is
// cancelled.
SelectedFields SelectFields(const Outline& o, const std::vector<std::string>& paths,
                            const Context* ctx = nullptr);

}  // namespace korvel::results
