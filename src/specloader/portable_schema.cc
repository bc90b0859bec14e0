// MakePortable: one walk over the schema objects that carries the types
// around each one, as a strict validator reads them, and rewrites each
// object's own keywords.
#include "specloader/portable_schema.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "specloader/schema_keywords.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

// Every keyword of JSON Schema 2020-12 (core, applicators, unevaluated,
// validation, format, content, meta-data), and "definitions", which the
// input schemas' references name.
constexpr std::string_view kKeywords[] = {
    "$anchor",
    "$comment",
    "$defs",
    "$dynamicAnchor",
    "$dynamicRef",
    "$id",
    "$ref",
    "$schema",
    "$vocabulary",
    "additionalProperties",
    "allOf",
    "anyOf",
    "const",
    "contains",
    "contentEncoding",
    "contentMediaType",
    "contentSchema",
    "default",
    "definitions",
    "dependentRequired",
    "dependentSchemas",
    "deprecated",
    "description",
    "else",
    "enum",
    "examples",
    "exclusiveMaximum",
    "exclusiveMinimum",
    "format",
    "if",
    "items",
    "maxContains",
    "maxItems",
    "maxLength",
    "maxProperties",
    "maximum",
    "minContains",
    "minItems",
    "minLength",
    "minProperties",
    "minimum",
    "multipleOf",
    "not",
    "oneOf",
    "pattern",
    "patternProperties",
    "prefixItems",
    "properties",
    "propertyNames",
    "readOnly",
    "required",
    "then",
    "title",
    "type",
    "unevaluatedItems",
    "unevaluatedProperties",
    "uniqueItems",
    "writeOnly",
};

// The formats of JSON Schema that validators commonly know, and OpenAPI's.
constexpr std::string_view kFormats[] = {
    "binary",
    "byte",
    "date",
    "date-time",
    "double",
    "duration",
    "email",
    "float",
    "hostname",
    "int32",
    "int64",
    "ipv4",
    "ipv6",
    "iso-date-time",
    "iso-time",
    "json-pointer",
    "json-pointer-uri-fragment",
    "password",
    "regex",
    "relative-json-pointer",
    "time",
    "uri",
    "uri-reference",
    "uri-template",
    "url",
    "uuid",
};

// A set of JSON types, as bits.
using Types = unsigned;
constexpr Types kNull = 1, kBoolean = 2, kObject = 4, kArray = 8, kNumber = 16, kInteger = 32,
                kString = 64;

constexpr std::pair<std::string_view, Types> kTypeNames[] = {
    {"null", kNull},     {"boolean", kBoolean}, {"object", kObject}, {"array", kArray},
    {"number", kNumber}, {"integer", kInteger}, {"string", kString},
};

// The keywords that apply to values of some types only, with those types.
constexpr std::pair<std::string_view, Types> kTypedKeywords[] = {
    {"additionalProperties", kObject},
    {"contains", kArray},
    {"dependentRequired", kObject},
    {"dependentSchemas", kObject},
    {"exclusiveMaximum", kNumber},
    {"exclusiveMinimum", kNumber},
    {"format", kNumber | kString},
    {"items", kArray},
    {"maxContains", kArray},
    {"maxItems", kArray},
    {"maxLength", kString},
    {"maxProperties", kObject},
    {"maximum", kNumber},
    {"minContains", kArray},
    {"minItems", kArray},
    {"minLength", kString},
    {"minProperties", kObject},
    {"minimum", kNumber},
    {"multipleOf", kNumber},
    {"pattern", kString},
    {"patternProperties", kObject},
    {"prefixItems", kArray},
    {"properties", kObject},
    {"propertyNames", kObject},
    {"required", kObject},
    {"unevaluatedItems", kArray},
    {"unevaluatedProperties", kObject},
    {"uniqueItems", kArray},
};

// The subschemas that apply to the same value as the schema holding them,
// so that the types around them are the holder's.
constexpr std::string_view kInPlace[] = {"allOf", "anyOf", "oneOf", "not", "if", "then", "else"};

template <size_t N>
bool Listed(const std::string_view (&list)[N], std::string_view key) {
  return std::find(std::begin(list), std::end(list), key) != std::end(list);
}

Types TypeBit(std::string_view name) {
  for (const auto& [type, bit] : kTypeNames) {
    if (type == name) return bit;
  }
  return 0;
}

Types KeywordTypes(std::string_view key) {
  for (const auto& [keyword, types] : kTypedKeywords) {
    if (keyword == key) return types;
  }
  return 0;
}

// Whether a value of one of types can be of type t: an integer is a number.
bool Takes(Types types, Types t) { return (types & t) || (t == kInteger && (types & kNumber)); }

// Whether a keyword for keyword_types applies to values of types.
bool Applies(Types types, Types keyword_types) {
  return (types & keyword_types) || ((keyword_types & kNumber) && (types & kInteger));
}

Types DeclaredTypes(const bj::value* type) {
  if (type == nullptr) return 0;
  if (type->is_string()) return TypeBit(type->get_string());
  Types out = 0;
  if (const bj::array* list = type->if_array()) {
    for (const bj::value& t : *list) {
      if (t.is_string()) out |= TypeBit(t.get_string());
    }
  }
  return out;
}

void RenameExample(bj::object& o) {
  bj::value* example = o.if_contains("example");
  if (example == nullptr) return;
  bj::value* examples = o.if_contains("examples");
  if (examples == nullptr || !examples->is_array()) {
    bj::array list(o.storage());
    list.push_back(std::move(*example));
    o.erase("example");
    o["examples"] = std::move(list);
    return;
  }
  o.erase("example");
}

// Whether a regular expression may escape c in Unicode mode, which
// validators compile patterns in: letters and digits (as escape sequences)
// and the syntax characters.
bool MayEscape(char c, bool in_class) {
  constexpr std::string_view kSyntax = "^$\\.*+?()[]{}|/";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kSyntax.find(c) != std::string_view::npos || (c == '-' && in_class);
}

// pattern with each escape that Unicode mode refuses ("\:", "\-" outside a
// class) written as the character it stands for everywhere else.
std::string UnicodePattern(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      if (MayEscape(pattern[i + 1], in_class)) out += c;
      out += pattern[++i];
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    out += c;
  }
  return out;
}

void DropUnknownKeywords(bj::object& o) {
  for (auto it = o.begin(); it != o.end();) {
    it = Listed(kKeywords, it->key()) ? std::next(it) : o.erase(it);
  }
  const bj::value* format = o.if_contains("format");
  if (format && (!format->is_string() || !Listed(kFormats, format->get_string()))) {
    o.erase("format");
  }
  if (bj::value* pattern = o.if_contains("pattern"); pattern && pattern->is_string()) {
    std::string portable = UnicodePattern(pattern->get_string());
    if (portable != pattern->get_string()) *pattern = portable;
  }
}

// Adds each required name missing from "properties" to them as {}.
void DeclareRequired(bj::object& o) {
  const bj::value* required = o.if_contains("required");
  if (required == nullptr || !required->is_array()) return;
  bj::array names = required->get_array();
  bj::value& props = o["properties"];
  if (!props.is_object()) props = bj::object(o.storage());
  for (const bj::value& name : names) {
    if (name.is_string() && !props.get_object().contains(name.get_string())) {
      props.get_object()[name.get_string()] = bj::object(o.storage());
    }
  }
  if (props.get_object().empty()) o.erase("properties");
}

// Keeps the declared types that around allows; none left removes "type".
Types NarrowType(bj::object& o, Types around) {
  Types own = DeclaredTypes(o.if_contains("type"));
  if (own == 0 || around == 0) return own;
  bj::array kept(o.storage());
  Types kept_types = 0;
  for (const auto& [name, bit] : kTypeNames) {
    if ((own & bit) && Takes(around, bit)) {
      kept.emplace_back(name);
      kept_types |= bit;
    }
  }
  if (kept_types == own) return own;
  if (kept.empty()) {
    o.erase("type");
  } else if (kept.size() == 1) {
    o["type"] = kept[0];
  } else {
    o["type"] = std::move(kept);
  }
  return kept_types;
}

// The type a schema without one takes from its typed keywords.
std::string_view InferredType(const bj::object& o) {
  Types used = 0;
  for (const auto& kv : o) {
    if (kv.key() != "format") used |= KeywordTypes(kv.key());
  }
  if (used & kObject) return "object";
  if (used & kArray) return "array";
  if (used & kString) return "string";
  if (used & kNumber) return "number";
  const bj::value* format = o.if_contains("format");
  if (format == nullptr) return "";
  // A format alone: OpenAPI's numeric formats name numbers.
  std::string_view name = format->get_string();
  if (name == "int32" || name == "int64") return "integer";
  if (name == "float" || name == "double") return "number";
  return "string";
}

// The types the schema's keywords apply to: its own, within those around
// it, else those around it.
Types EffectiveTypes(bj::object& o, Types around) {
  if (Types own = NarrowType(o, around); own != 0) return own;
  if (around != 0) return around;
  std::string_view inferred = InferredType(o);
  if (inferred.empty()) return 0;
  o["type"] = inferred;
  return TypeBit(inferred);
}

void DropInapplicable(bj::object& o, Types types) {
  for (auto it = o.begin(); it != o.end();) {
    Types wanted = KeywordTypes(it->key());
    it = wanted == 0 || Applies(types, wanted) ? std::next(it) : o.erase(it);
  }
}

void Walk(bj::value& node, Types around, int depth);

void WalkSubschemas(bj::object& o, Types types, int depth) {
  for (std::string_view key : kSubschemaMaps) {
    bj::value* map = o.if_contains(key);
    if (map == nullptr || !map->is_object()) continue;
    for (auto& kv : map->get_object()) Walk(kv.value(), 0, depth + 1);
  }
  for (std::string_view key : kSubschemas) {
    if (bj::value* sub = o.if_contains(key))
      Walk(*sub, Listed(kInPlace, key) ? types : 0, depth + 1);
  }
  for (std::string_view key : kSubschemaLists) {
    bj::value* list = o.if_contains(key);
    if (list == nullptr || !list->is_array()) continue;
    for (bj::value& member : list->get_array()) {
      Walk(member, Listed(kInPlace, key) ? types : 0, depth + 1);
    }
  }
}

// Deeper schemas are left as they are; the readers already bound nesting.
constexpr int kMaxDepth = 1000;

void Walk(bj::value& node, Types around, int depth) {
  bj::object* o = node.if_object();
  if (o == nullptr || depth > kMaxDepth) return;
  RenameExample(*o);
  DropUnknownKeywords(*o);
  DeclareRequired(*o);
  Types types = EffectiveTypes(*o, around);
  if (types != 0) DropInapplicable(*o, types);
  WalkSubschemas(*o, types, depth);
}

}  // namespace

void MakePortable(bj::value& schema) { Walk(schema, 0, 0); }

}  // namespace korvel::specloader
