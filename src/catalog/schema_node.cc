/*
 * Decodes JSON Schema text into the Node and SchemaRoot views. Each schema object becomes a Node
 * whose members are found by case-folded name, and the rarer constraint keywords are gathered in
 * one pass into an optional Constraints block. DecodeSchemaRoot parses a whole input schema; its
 * SchemaText overload adds shared definitions from a per-index cache, so each is decoded once.
 * ResolveNode then walks references and oneOf/anyOf alternatives over the decoded tree, within
 * kMaxSchemaDepth hops.
 */
#include "catalog/schema_node.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "specloader/tool_spec.h"
#include "util/json_text.h"
#include "util/text.h"

namespace korvel::catalog {

namespace bj = boost::json;

namespace {

// Whether every number in v is finite. Our parser reads a number beyond the
// double range as an infinity, which no JSON reader would accept as a value.
bool Readable(const bj::value& v) {
  // Only doubles can be non-finite. Integers, strings, booleans and null are always readable, and
  // arrays and objects are readable when every element is.
  switch (v.kind()) {
    case bj::kind::double_:
      return std::isfinite(v.get_double());
    case bj::kind::array:
      for (const bj::value& e : v.get_array()) {
        if (!Readable(e)) return false;
      }
      return true;
    case bj::kind::object:
      for (const auto& m : v.get_object()) {
        if (!Readable(m.value())) return false;
      }
      return true;
    default:
      return true;
  }
}

NodeMap DecodeMap(const bj::value* v) {
  NodeMap out;
  // A missing or non-object member gives an empty map rather than an error, so a malformed
  // "properties" just yields no properties.
  if (v == nullptr || !v->is_object()) return out;
  for (const auto& m : v->get_object()) {
    // A repeated name keeps its last schema, as a JSON reader does.
    out[std::string(m.key())] = DecodeNode(m.value());
  }
  return out;
}

std::vector<std::unique_ptr<const Node>> DecodeList(const bj::value* v) {
  std::vector<std::unique_ptr<const Node>> out;
  // A non-array gives an empty list. Each element is decoded even when it is not an object, giving
  // an empty node in its place so positions are kept.
  if (v == nullptr || !v->is_array()) return out;
  out.reserve(v->get_array().size());
  for (const bj::value& e : v->get_array()) out.push_back(DecodeNode(e));
  return out;
}

std::string StringOrEmpty(const bj::value* v) {
  if (v == nullptr || !v->is_string()) return {};
  return std::string(v->get_string());
}

}  // namespace

namespace {

// Whether key names the member name (which is ASCII) under case folding.
// Only two non-ASCII characters fold to ASCII letters (the Kelvin sign and
// the long s), each longer in UTF-8 than the letter, so an all-ASCII key
// needs no Unicode folding.
bool MemberNameMatches(std::string_view key, std::string_view name) {
  // Non-ASCII keys take the Unicode fold path. For an all-ASCII key a byte-wise tolower comparison
  // is enough: "MinLength" matches "minLength", but "min_length" does not.
  bool ascii = true;
  for (char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return text::EqualFold(key, name);
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(key[i])) !=
        std::tolower(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<double> NumberOrNone(const bj::value* v) {
  // Integers are converted to double as well. A value that converts to an infinity is treated as
  // absent.
  if (v == nullptr || !v->is_number()) return std::nullopt;
  double d = v->to_number<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A count: a whole number of at least 0 (5.0 counts as 5).
std::optional<uint64_t> CountOrNone(const bj::value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_uint64()) return v->get_uint64();
  if (v->is_int64()) {
    if (v->get_int64() < 0) return std::nullopt;
    return static_cast<uint64_t>(v->get_int64());
  }
  if (v->is_double()) {
    double d = v->get_double();
    // 0x1p64 is 2 to the 64th, so this check keeps the cast within uint64_t. For example, 5.0
    // gives 5, while 2.5, -1.0 and 1e20 give none.
    if (d >= 0 && d < 0x1p64 && std::floor(d) == d) return static_cast<uint64_t>(d);
  }
  return std::nullopt;
}

// The members Constraints reads, indexed by the Keyword of each.
enum Keyword : size_t {
  kFormat,
  kPattern,
  kMinimum,
  kMaximum,
  kExclusiveMinimum,
  kExclusiveMaximum,
  kMultipleOf,
  kMinLength,
  kMaxLength,
  kMinItems,
  kMaxItems,
  kConst,
  kExample,
  kExamples,
  kDefault,
  kRequired,
  kAllOf,
  // kKeywordCount serves both as the array size and as KeywordOf's "no keyword" result.
  // kKeywordNames must list the names in the same order as the enumerators.
  kKeywordCount,
};
constexpr std::string_view kKeywordNames[kKeywordCount] = {
    "format",           "pattern",    "minimum",   "maximum",   "exclusiveMinimum",
    "exclusiveMaximum", "multipleOf", "minLength", "maxLength", "minItems",
    "maxItems",         "const",      "example",   "examples",  "default",
    "required",         "allOf"};

// The keyword key names, or kKeywordCount. An ASCII key can only name a
// keyword of its own length, which rules out most keys at once.
size_t KeywordOf(std::string_view key) {
  bool ascii = std::all_of(key.begin(), key.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  for (size_t k = 0; k < kKeywordCount; ++k) {
    // An ASCII key such as "examples" is compared only with the eight-byte names. A non-ASCII key
    // is compared with every name, because folding can change its length.
    if (ascii && key.size() != kKeywordNames[k].size()) continue;
    if (MemberNameMatches(key, kKeywordNames[k])) return k;
  }
  return kKeywordCount;
}

void AddSample(const bj::value* v, std::vector<bj::value>& samples) {
  // A value holding a non-finite number is dropped, so every sample can be written back as JSON.
  if (v != nullptr && Readable(*v)) samples.push_back(*v);
}

std::unique_ptr<const Constraints> DecodeConstraints(const bj::object& obj) {
  // Most schemas have none of these members, so one pass over the members
  // finds them all (the last of each name wins, as in FindMember) and a
  // schema without them allocates nothing.
  const bj::value* found[kKeywordCount] = {};
  bool any = false;
  for (const auto& m : obj) {
    size_t k = KeywordOf(m.key());
    if (k == kKeywordCount) continue;
    found[k] = &m.value();
    any = true;
  }
  // Returning null here is what leaves Node::constraints null for schemas with none of these
  // keywords.
  if (!any) return nullptr;
  auto c = std::make_unique<Constraints>();
  c->format = StringOrEmpty(found[kFormat]);
  c->pattern = StringOrEmpty(found[kPattern]);
  c->minimum = NumberOrNone(found[kMinimum]);
  c->maximum = NumberOrNone(found[kMaximum]);
  c->exclusive_minimum = NumberOrNone(found[kExclusiveMinimum]);
  c->exclusive_maximum = NumberOrNone(found[kExclusiveMaximum]);
  c->multiple_of = NumberOrNone(found[kMultipleOf]);
  // A zero or negative multipleOf is discarded, so when multiple_of is set it is above zero.
  if (c->multiple_of && *c->multiple_of <= 0) c->multiple_of.reset();
  c->min_length = CountOrNone(found[kMinLength]);
  c->max_length = CountOrNone(found[kMaxLength]);
  c->min_items = CountOrNone(found[kMinItems]);
  c->max_items = CountOrNone(found[kMaxItems]);
  // Samples are appended in the order const, example, each entry of examples, default; a non-array
  // "examples" adds nothing.
  AddSample(found[kConst], c->samples);
  AddSample(found[kExample], c->samples);
  if (found[kExamples] != nullptr && found[kExamples]->is_array()) {
    for (const bj::value& e : found[kExamples]->get_array()) AddSample(&e, c->samples);
  }
  AddSample(found[kDefault], c->samples);
  if (found[kRequired] != nullptr && found[kRequired]->is_array()) {
    for (const bj::value& e : found[kRequired]->get_array()) {
      // Non-string entries are skipped and the strings kept. The root's required list differs: it
      // is dropped whole if any entry is not a string.
      if (e.is_string()) c->required.emplace_back(e.get_string());
    }
  }
  c->all_of = DecodeList(found[kAllOf]);
  return c;
}

}  // namespace

const bj::value* FindMember(const bj::object& obj, std::string_view name) {
  const bj::value* found = nullptr;
  for (const auto& m : obj) {
    // There is no early return: scanning every member lets a later repeat of the name override an
    // earlier one.
    if (MemberNameMatches(m.key(), name)) found = &m.value();
  }
  return found;
}

const Node& EmptyNode() {
  // A function-local static is initialised once, even with concurrent first calls, and lives for
  // the whole program, so the returned reference stays valid.
  static const Node kEmpty;
  return kEmpty;
}

std::string PrimaryType(const bj::value* type, bool has_ref, bool has_props, bool has_items) {
  if (type != nullptr) {
    if (type->is_string()) return std::string(type->get_string());
    if (type->is_null()) return {};
    // An empty array, or one with a non-string entry, falls through to the inference below. For
    // example, ["null","integer"] gives "integer" and ["null"] gives "null".
    if (type->is_array() && !type->get_array().empty()) {
      const bj::array& list = type->get_array();
      bool all_strings = true;
      for (const bj::value& e : list) all_strings = all_strings && e.is_string();
      if (all_strings) {
        for (const bj::value& e : list) {
          if (e.get_string() != "null") return std::string(e.get_string());
        }
        return "null";
      }
    }
  }
  // Without a usable type, a $ref or non-empty properties implies an object and items implies an
  // array.
  if (has_ref || has_props) return "object";
  if (has_items) return "array";
  return {};
}

std::unique_ptr<const Node> DecodeNode(const bj::value& schema) {
  auto node = std::make_unique<Node>();
  // A non-object schema, such as true or a string, yields a node with every field empty.
  if (!schema.is_object()) return node;
  const bj::object& obj = schema.get_object();

  node->ref = StringOrEmpty(FindMember(obj, "$ref"));
  node->props = DecodeMap(FindMember(obj, "properties"));
  if (const bj::value* items = FindMember(obj, "items")) node->items = DecodeNode(*items);
  node->one_of = DecodeList(FindMember(obj, "oneOf"));
  node->any_of = DecodeList(FindMember(obj, "anyOf"));
  if (const bj::value* e = FindMember(obj, "enum"); e != nullptr && e->is_array()) {
    for (const bj::value& v : e->get_array()) {
      node->enum_values.push_back(Readable(v) ? std::optional<bj::value>(v) : std::nullopt);
    }
  }
  node->description = StringOrEmpty(FindMember(obj, "description"));
  node->constraints = DecodeConstraints(obj);
  // primary is computed last because it reads the ref, props and items decoded above.
  node->primary = PrimaryType(FindMember(obj, "type"), !node->ref.empty(), !node->props.empty(),
                              node->items != nullptr);
  return node;
}

SchemaRoot DecodeSchemaRoot(std::string_view input_schema) {
  SchemaRoot root;
  Result<bj::value> parsed = korvel::json::Parse(input_schema);
  // Unparseable text or a non-object top level returns the empty root, with no error reported.
  if (!parsed || !parsed->is_object()) return root;
  const bj::object& obj = parsed->get_object();

  if (const bj::value* req = FindMember(obj, "required"); req != nullptr && req->is_array()) {
    std::vector<std::string> names;
    bool all_strings = true;
    for (const bj::value& e : req->get_array()) {
      if (!e.is_string()) {
        all_strings = false;
        break;
      }
      names.emplace_back(e.get_string());
    }
    // This is all or nothing: a single non-string entry leaves root.required empty.
    if (all_strings) root.required = std::move(names);
  }
  root.properties = DecodeMap(FindMember(obj, "properties"));
  root.defs = DecodeMap(FindMember(obj, "definitions"));
  return root;
}

SchemaRoot DecodeSchemaRoot(const specloader::SchemaText& input_schema,
                            DecodedDefinitions& decoded) {
  SchemaRoot root = DecodeSchemaRoot(input_schema.own());
  for (const auto& def : input_schema.definitions()) {
    // node is a reference into decoded, so assigning it below fills the cache for the next
    // operation that carries the same definition.
    std::shared_ptr<const Node>& node = decoded[def.get()];
    if (node == nullptr) {
      Result<bj::value> parsed = korvel::json::Parse(def->text);
      // A definition whose text does not parse is cached as an empty node rather than parsed
      // again.
      node = parsed ? DecodeNode(*parsed) : std::make_unique<const Node>();
    }
    // Shared definitions overwrite any same-named entry decoded from the schema's own
    // "definitions".
    root.defs.insert_or_assign(def->name, node);
  }
  return root;
}

const Node& ResolveNode(const Node& schema, const NodeMap& defs, int depth) {
  // The depth cap is what stops a definition that refers to itself.
  if (depth > kMaxSchemaDepth) return schema;
  if (schema.ref.starts_with(specloader::kDefinitionsPrefix)) {
    auto def =
        defs.find(std::string_view(schema.ref).substr(specloader::kDefinitionsPrefix.size()));
    // A reference that cannot be found falls through to the checks below.
    if (def != defs.end()) return ResolveNode(*def->second, defs, depth + 1);
  }
  if (!schema.primary.empty()) return schema;
  // oneOf is preferred when it has members. A member with an empty primary still qualifies, since
  // only "null" is skipped.
  const auto& alternatives = schema.one_of.empty() ? schema.any_of : schema.one_of;
  for (const auto& member : alternatives) {
    if (member->primary != "null") return ResolveNode(*member, defs, depth + 1);
  }
  return schema;
}

}  // namespace korvel::catalog
