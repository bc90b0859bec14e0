// Argument coercion: agents often send numbers and booleans as strings and
// objects or lists as JSON text; before a call is dispatched each argument is
// converted towards the type its schema declares. Coercion never rejects: a
// value that does not convert is passed on unchanged for the upstream to judge.
#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog/schema_node.h"

namespace korvel::metatools {

// Parses an optional "+" or "-" followed by decimal digits only. Fails
// (nullopt) on anything else and outside the signed 64-bit range.
std::optional<std::int64_t> ParseInteger(std::string_view s);

// Parses decimal notation (sign, digits, fraction, exponent), hexadecimal
// floating-point notation ("0x1.8p3"; the binary exponent is required) and
// Inf, Infinity and NaN in any letter case, optionally signed except NaN.
// Fails (nullopt) on other text and when the magnitude is too large for a
// double. A value too small for a double is not an error: it reads as the
// nearest double (zero or a subnormal), as a compiler reads such a literal.
std::optional<double> ParseFloat(std::string_view s);

// Coerces one value standing where schema applies (null schema: nothing
// declared). defs resolves references; depth counts the member and element
// levels above the value (0 for an argument) and stops coercion above
// kMaxSchemaDepth.
boost::json::value CoerceValue(boost::json::value value, const catalog::Node* schema,
                               const catalog::NodeMap& defs, int depth);

// Coerces an operation's arguments to its decoded input schema: each member
// named in the root properties is coerced to that property's schema; other
// members are kept as they are. Nothing is added or removed.
boost::json::object Coerce(boost::json::object args, const catalog::SchemaRoot& schema);

}  // namespace korvel::metatools
