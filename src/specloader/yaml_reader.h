// The YAML reader: document bytes that are not JSON read into the same
// generic tree, with YAML 1.2 core-schema scalars.
#pragma once

#include <boost/json.hpp>
#include <string_view>

#include "specloader/reader.h"
#include "util/error.h"

namespace korvel::specloader {

// The YAML half of ReadDocument, with the same failures. Maps the first
// document of the stream with YAML 1.2 core-schema scalars: plain null, ~
// and empty are null; true/false (also True, TRUE, ...) booleans; decimal,
// 0o octal and 0x hex integers; floats, .inf and .nan; quoted and block
// scalars are strings; explicit !!str, !!int, !!float, !!bool and !!null
// tags are honoured, other tags read as strings. Mapping keys that are
// scalars are taken as written (200: gives the key "200", a null key "null").
// Aliases may add at most about one node per byte of the text, plus a
// million, so a small document cannot expand into an enormous tree. The
// tree has no arena; .inf and .nan mark it non_finite.
Result<DocumentTree> ReadYAML(std::string_view bytes);

}  // namespace korvel::specloader
