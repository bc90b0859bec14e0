// Decoded views of an operation's input schema: a Node per schema object and
// a SchemaRoot for the whole schema. Each operation's schema is decoded once,
// when its operation index is built, and then shared read-only by coercion, the
// required-argument check and the description renderers. A definition that
// several operations carry is decoded once per index and shared by them.
#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "specloader/schema_text.h"

namespace korvel::catalog {

// How deep coercion and reference resolution go into a decoded schema. They
// count on one counter: member and element levels, and reference and
// alternative hops. Deeper, a value is passed on as it is and a node is
// returned unresolved, so a self-referencing definition ends.
inline constexpr int kMaxSchemaDepth = 16;

struct Node;
struct Constraints;
// Schemas by name (object properties, definitions), in ascending byte order.
// Shared: the definitions of one index point at one decoded node each.
using NodeMap = std::map<std::string, std::shared_ptr<const Node>, std::less<>>;

// The view of one schema object. Decoding never fails: a schema that is not a
// JSON object gives an empty node, and a member of the wrong JSON kind leaves
// its field empty while the others are filled. Members are matched by name
// exactly or, failing that, ignoring letter case (the last matching member of
// the object wins), as record decoding does everywhere in the system.
struct Node {
  // The schema's primary type, computed from "type", "$ref", "properties"
  // and "items" when decoded (see PrimaryType). May be empty.
  std::string primary;
  std::string ref;                                  // "$ref"; empty when absent or not a string
  NodeMap props;                                    // "properties"
  std::unique_ptr<const Node> items;                // "items"; null only when absent
  std::vector<std::unique_ptr<const Node>> one_of;  // "oneOf"
  std::vector<std::unique_ptr<const Node>> any_of;  // "anyOf"
  // "enum", one entry per listed value; an entry is empty when the value
  // cannot be read back as a JSON value (a number out of double range).
  std::vector<std::optional<boost::json::value>> enum_values;
  // The schema's own "description" when it is a string, else empty.
  std::string description;
  // The keywords only example values read; null when the schema has none.
  std::unique_ptr<const Constraints> constraints;
};

// What a value must satisfy beyond its type, and the values the schema
// itself offers as samples. Example arguments are made from them; coercion
// and the type labels never read them. A member of the wrong JSON kind, or a
// number out of range for its field, is left unset.
struct Constraints {
  std::string format;                       // "format"
  std::string pattern;                      // "pattern", a regular expression
  std::optional<double> minimum;            // "minimum"
  std::optional<double> maximum;            // "maximum"
  std::optional<double> exclusive_minimum;  // "exclusiveMinimum" as a number
  std::optional<double> exclusive_maximum;  // "exclusiveMaximum" as a number
  std::optional<double> multiple_of;        // "multipleOf", when above 0
  std::optional<uint64_t> min_length;       // "minLength", in code points
  std::optional<uint64_t> max_length;       // "maxLength", in code points
  std::optional<uint64_t> min_items;        // "minItems"
  std::optional<uint64_t> max_items;        // "maxItems"
  // "const", "example", each entry of "examples", "default": the schema's
  // own values in that order, the ones a JSON reader can read back.
  std::vector<boost::json::value> samples;
  std::vector<std::string> required;                // "required": the strings listed
  std::vector<std::unique_ptr<const Node>> all_of;  // "allOf"
};

// The view of an operation's whole input schema.
struct SchemaRoot {
  std::vector<std::string> required;  // "required" when it is a list of strings
  NodeMap properties;                 // "properties"
  NodeMap defs;                       // "definitions": what "#/definitions/" refers to
};

// Decodes one schema value into a node (and all schema objects below it).
std::unique_ptr<const Node> DecodeNode(const boost::json::value& schema);

// Decodes a whole input schema given as JSON text; text that is not valid
// JSON, or not an object, gives an empty root.
SchemaRoot DecodeSchemaRoot(std::string_view input_schema);

// Decoded definitions by their shared entry, filled while one index is built.
using DecodedDefinitions =
    std::unordered_map<const specloader::SharedDefinition*, std::shared_ptr<const Node>>;

// Decodes a stored input schema as DecodeSchemaRoot decodes its full text,
// taking each shared definition from decoded, or decoding it there once.
SchemaRoot DecodeSchemaRoot(const specloader::SchemaText& input_schema,
                            DecodedDefinitions& decoded);

// A node with no fields set: what an empty or unreadable schema decodes to.
const Node& EmptyNode();

// The primary type of a schema with the given members (a "type" value, when
// present): a "type" string is returned as is (null counts as ""); a list of
// strings gives its first entry other than "null", or "null" when all are;
// otherwise "object" when there is a reference or a property, "array" when
// there is "items", else "".
std::string PrimaryType(const boost::json::value* type, bool has_ref, bool has_props,
                        bool has_items);

// Follows "#/definitions/" references into defs and, for a node without a
// primary type, picks the first "oneOf" (else "anyOf") member whose primary
// type is not "null". Each hop adds 1 to depth; above kMaxSchemaDepth the node is
// returned as it is. A reference that cannot be followed is kept, so the
// node counts as an object. Returns a node owned by schema or defs.
const Node& ResolveNode(const Node& schema, const NodeMap& defs, int depth);

// Finds a member by name: the last member whose name equals name exactly or
// under case folding. Returns null when there is none.
const boost::json::value* FindMember(const boost::json::object& obj, std::string_view name);

}  // namespace korvel::catalog
