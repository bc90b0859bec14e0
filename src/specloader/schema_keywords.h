// The keyword rewrites of one schema object: OpenAPI 3.0 and draft 4 forms
// turned into their JSON Schema 2020-12 ones, and keywords whose value
// 2020-12 would reject removed.
#pragma once

#include <boost/json.hpp>
#include <iterator>
#include <string_view>

namespace korvel::specloader {

// The keywords whose values are subschemas: a map from names to schemas,
// one schema, or a list of schemas ("items" as a list is the draft 4 tuple
// form, which MendKeywords turns into "prefixItems").
inline constexpr std::string_view kSubschemaMaps[] = {"properties", "patternProperties", "$defs",
                                                      "definitions", "dependentSchemas"};
inline constexpr std::string_view kSubschemas[] = {"items",
                                                   "additionalProperties",
                                                   "additionalItems",
                                                   "not",
                                                   "contains",
                                                   "propertyNames",
                                                   "if",
                                                   "then",
                                                   "else",
                                                   "unevaluatedItems",
                                                   "unevaluatedProperties"};
inline constexpr std::string_view kSubschemaLists[] = {"allOf", "anyOf", "oneOf", "prefixItems"};

// The subschema keywords in one order: the maps, then the single schemas,
// then the lists, as the tables above list them.
inline constexpr int kSubschemaMapSlots = std::size(kSubschemaMaps);
inline constexpr int kSubschemaSlots =
    kSubschemaMapSlots + std::size(kSubschemas) + std::size(kSubschemaLists);

// What a walk over schemas needs to know of one member of a schema object,
// found with one lookup of its key, so that the walk reads each object's
// members once instead of looking up every keyword in turn.
struct KeywordFacts {
  int slot = -1;               // the key's position in that order; -1: no subschema keyword
  bool needs_mending = false;  // MendKeywords would change or remove this member
};
KeywordFacts InspectKeyword(std::string_view key, const boost::json::value& value);

// Mends schema in place, its own keywords only (subschemas are the caller's
// to walk), and leaves an object that needs no mending untouched:
// - "nullable": true adds "null" to a "type" (a string becomes a list); the
//   keyword itself is removed whenever it is a boolean.
// - "exclusiveMaximum"/"exclusiveMinimum": true becomes the number of
//   "maximum"/"minimum", which is removed; false is removed.
// - "required" keeps each name at its first place only.
// - A tuple, "items" as a list, becomes "prefixItems", and "additionalItems"
//   beside it becomes "items".
// - A keyword whose value has a kind 2020-12 does not allow is removed: a
//   "required" that is not a list of strings, a "type" that is not one of
//   the seven type names or a list of them, a bound that is not a number,
//   a length or count that is not a non-negative integer, a subschema that
//   is neither an object nor a boolean, an empty "allOf", "anyOf" or
//   "oneOf", and so on.
// Removing a member may move other members of schema in memory.
void MendKeywords(boost::json::object& schema);

}  // namespace korvel::specloader
