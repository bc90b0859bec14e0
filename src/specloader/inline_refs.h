// Tool input schemas without references, for model APIs that refuse "$ref"
// and "definitions" in a tool's schema: every reference is replaced by the
// schema it names.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace korvel::specloader {

// schema (a compact JSON object with "definitions" and "#/definitions/Name"
// references) with each reference replaced by its definition, expanded in
// turn, and the "definitions" member dropped. A definition met again inside
// its own expansion is cut there: {"type":"object","description":"Name
// (recursive)"}. An inlined schema holds at most 200,000 JSON values: past
// that, references are cut the same way, described "Name (left out: schema
// too large)". A reference beside other keywords goes into an "allOf"
// with them; one that names no definition is dropped. Keys come out in byte
// order, as fragments are written. Fails only when schema is not JSON.
Result<std::string> InlineReferences(std::string_view schema);

}  // namespace korvel::specloader
