// Reading document bytes into the generic tree (objects, arrays, strings,
// numbers, booleans, null) that the document model is decoded from. JSON,
// the usual case, goes through the JSON parser; only bytes that are not JSON
// go to the YAML reader, which is far slower on large documents.
#pragma once

#include <boost/json.hpp>
#include <memory>
#include <string_view>

#include "specloader/arena.h"
#include "specloader/slips.h"
#include "util/error.h"

namespace korvel::specloader {

// A document tree and the arena its nodes live in, if any. Nodes in an arena
// are freed with it at once rather than one by one.
struct DocumentTree {
  std::unique_ptr<ChunkArena> arena;
  boost::json::value root;  // destroyed before the arena it lives in
  // Some number is NaN or infinite (1e400 in JSON, .inf in YAML): JSON has
  // no text for it. ReadDocument leaves such numbers out.
  bool non_finite = false;
  Slips slips;        // the numbers ReadDocument left out
  bool yaml = false;  // the bytes were read as YAML, not JSON
};

// The tree of bytes read as JSON or, failing that, as YAML; empty or blank
// input is the null tree. A number that JSON cannot hold (beyond the range
// of a double, NaN or infinite) is left out of its object or array, and
// noted in slips. Fails with "parse spec: %w" when the bytes are neither
// (the YAML reader's message with its line and column, a duplicate mapping
// key, ...) and with "normalize spec: %w" when the tree cannot be written
// as JSON (a mapping key that is not a scalar). A JSON object that repeats
// a key keeps the last value.
Result<DocumentTree> ReadDocument(std::string_view bytes);

}  // namespace korvel::specloader
