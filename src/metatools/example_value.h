// Example values for an operation's arguments, the ones describeOperation
// shows under "Example arguments:": made from the decoded schema so that a
// client checking them against the schema accepts them where that is simple.
#pragma once

#include <boost/json.hpp>

#include "catalog/schema_node.h"

namespace korvel::metatools {

// Example values stop at this nesting depth (deeper values are null), so a
// self-referencing definition ends.
inline constexpr int kMaxPlaceholderDepth = 8;
// An example array holds at most this many items, their copies of one item
// at most this many bytes of JSON in all (one item always), and an example
// string is lengthened to at most this many code points, whatever the
// schema asks.
inline constexpr size_t kMaxExampleItems = 32;
inline constexpr size_t kMaxRepeatedBytes = 16 * 1024;
inline constexpr size_t kMaxExampleLength = 1024;

// An example value for schema (null: the empty schema) at depth, after
// following its references and alternatives:
// - the first of the schema's own values ("const", "example", "examples",
//   "default") that fits it (its type, its enum, and for a string or number
//   its lengths, simple pattern and bounds), else its first enum value;
// - else by type: a string its format gives (a uuid, a date-time and so on)
//   or "...", lengthened or cut to its lengths, or one its simple pattern
//   matches; a number at 0 or the nearest bound inside, a multiple of
//   "multipleOf"; false; null for the type null; an object with every
//   property and every required name; an array of the item's example,
//   repeated to "minItems" (within the limits above);
// - merged with the examples of its "allOf" members: their members join an
//   object's, and a schema without a type of its own takes the first one's.
// Never fails: a depth above kMaxPlaceholderDepth gives null.
boost::json::value Placeholder(const catalog::Node* schema, const catalog::NodeMap& defs,
                               int depth);

}  // namespace korvel::metatools
