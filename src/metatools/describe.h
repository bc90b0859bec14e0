// The renderers behind describeOperation: a compact typed signature, the
// full schema with example arguments, and the answer for an unknown
// operation name with suggestions. callOperation reuses them as the help
// that grows with repeated failures.
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/operation_index.h"
#include "catalog/schema_node.h"

namespace korvel::metatools {

// unknownOp offers at most this many names.
inline constexpr size_t kMaxSuggestions = 5;

// The head line, the description's first line, and one line per argument
// ("  name: type (required) — description", the name followed by
// " (alias A)" when its native tool offers it as A). Every line ends in "\n".
std::string Signature(const catalog::Operation& op);

// Signature, the input schema re-indented, and example arguments.
std::string Full(const catalog::Operation& op);

// Compact JSON of an object holding an example value (see Placeholder in
// example_value.h) for each required argument; "{}" if it cannot be written.
std::string ExampleArgs(const catalog::Operation& op);

// A short type label: the enum's values, a definition's name, alternatives
// joined with "|", "T[]" for arrays, the primary type, or "any".
std::string TypeLabel(const catalog::Node& schema);

// "{v1|v2|...}" with each readable value in its value text (null as null).
std::string EnumLabel(const std::vector<std::optional<boost::json::value>>& values);

// The text for a missing (empty) or unknown operation name, with up to five
// registered names that contain it or are contained in it, ignoring case. A
// long name is repeated (and matched) cut by text::Clip. tool is the calling
// tool that was asked.
std::string UnknownOp(const catalog::OperationIndex& index, std::string_view name,
                      std::string_view tool = "callOperation");

}  // namespace korvel::metatools
