// Reading document bytes into the generic tree (objects, arrays, strings,
// numbers, booleans, null) that the document model is decoded from. JSON,
// the usual case, goes through the JSON parser; only bytes that are not JSON
// go to the YAML reader, which is far slower on large documents.
#pragma once

#include <boost/json.hpp>
#include <string_view>

#include "util/error.h"

namespace korvel::specloader {

// The tree of bytes read as JSON or, failing that, as YAML; empty or blank
// input is the null tree. Fails with "parse spec: %w" when the bytes are
// neither (the YAML reader's message with its line and column, a duplicate
// mapping key, ...) and with "normalize spec: %w" when the tree cannot be
// written as JSON (a NaN or infinite number, a mapping key that is not a
// scalar). A JSON object that repeats a key keeps the last value.
Result<boost::json::value> ReadDocument(std::string_view bytes);

// The YAML half of ReadDocument, with the same failures. Maps the first
// document of the stream with YAML 1.2 core-schema scalars: plain null, ~
// and empty are null; true/false (also True, TRUE, ...) booleans; decimal,
// 0o octal and 0x hex integers; floats, .inf and .nan; quoted and block
// scalars are strings; explicit !!str, !!int, !!float, !!bool and !!null
// tags are honoured, other tags read as strings. Mapping keys that are
// scalars are taken as written (200: gives the key "200", a null key "null").
// Aliases may expand the document by at most about its own size.
Result<boost::json::value> ReadYAML(std::string_view bytes);

}  // namespace korvel::specloader
