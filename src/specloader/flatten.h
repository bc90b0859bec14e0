// Body flattening: a request body schema turned into the properties and
// required names of a tool input schema, following references and merging
// "allOf" members.
#pragma once

#include <boost/json.hpp>
#include <optional>

#include "specloader/definitions.h"
#include "util/error.h"

namespace korvel::specloader {

// Reference hops and "allOf" members nest at most this deep.
inline constexpr int kMaxFlattenDepth = 16;

// Flattens a body schema into properties and required names by following
// "$ref" into defs, merging "allOf" members and taking "properties".
// Returns nullopt when the schema cannot be flattened (not an object, a
// field of the wrong kind, an unknown reference, nothing with properties,
// deeper than kMaxFlattenDepth); that is an ordinary outcome. Fails only when
// a fragment cannot be written. A schema reached by reference is flattened
// once per depth and document (defs keeps the results).
Result<std::optional<Flattened>> FlattenSchema(const boost::json::value& fragment,
                                               Definitions& defs, int depth);

}  // namespace korvel::specloader
