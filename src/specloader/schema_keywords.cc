// MendKeywords: one small rewrite per OpenAPI 3.0 form, then the removal of
// keyword values of the wrong kind.
#include "specloader/schema_keywords.h"

#include <cmath>
#include <set>
#include <string_view>

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

constexpr std::string_view kTypeNames[] = {"array",  "boolean", "integer", "null",
                                           "number", "object",  "string"};
constexpr std::string_view kNumbers[] = {"maximum", "minimum", "exclusiveMaximum",
                                         "exclusiveMinimum"};
constexpr std::string_view kCounts[] = {"maxLength",   "minLength",     "maxItems",
                                        "minItems",    "maxProperties", "minProperties",
                                        "maxContains", "minContains"};
constexpr std::string_view kStrings[] = {"title", "description", "pattern", "format", "$ref"};
constexpr std::string_view kBooleans[] = {"uniqueItems", "readOnly", "writeOnly", "deprecated"};

void Nullable(bj::object& o) {
  const bj::value* flag = o.if_contains("nullable");
  if (flag == nullptr || !flag->is_bool()) return;
  bool nullable = flag->get_bool();
  o.erase("nullable");
  bj::value* type = o.if_contains("type");
  if (!nullable || type == nullptr) return;
  if (type->is_string() && type->get_string() != "null") {
    bj::array list(o.storage());
    list.emplace_back(type->get_string());
    list.emplace_back("null");
    *type = std::move(list);
  } else if (bj::array* list = type->if_array()) {
    for (const bj::value& e : *list) {
      if (e.is_string() && e.get_string() == "null") return;
    }
    list->emplace_back("null");
  }
}

// A boolean exclusive bound takes the number of its inclusive bound.
void ExclusiveBound(bj::object& o, std::string_view exclusive, std::string_view inclusive) {
  const bj::value* flag = o.if_contains(exclusive);
  if (flag == nullptr || !flag->is_bool()) return;
  bool exclude = flag->get_bool();
  const bj::value* bound = o.if_contains(inclusive);
  if (!exclude || bound == nullptr || !bound->is_number()) {
    o.erase(exclusive);
    return;
  }
  bj::value number = *bound;
  o.erase(inclusive);
  o[exclusive] = std::move(number);
}

void UniqueRequired(bj::object& o) {
  bj::value* member = o.if_contains("required");
  bj::array* names = member ? member->if_array() : nullptr;
  if (names == nullptr || names->size() < 2) return;
  std::set<std::string_view> seen;
  bool repeated = false;
  for (const bj::value& n : *names) {
    repeated = repeated || (n.is_string() && !seen.insert(n.get_string()).second);
  }
  if (!repeated) return;
  bj::array kept(o.storage());
  seen.clear();
  for (const bj::value& n : *names) {
    if (!n.is_string() || seen.insert(n.get_string()).second) kept.push_back(n);
  }
  *names = std::move(kept);
}

// A draft 4 tuple ("items" a list, "additionalItems" the rest) in its
// 2020-12 form: "prefixItems", then "items" for the rest.
void Tuple(bj::object& o) {
  bj::value* items = o.if_contains("items");
  if (!items || !items->is_array() || o.contains("prefixItems")) return;
  bj::value prefix = std::move(*items);
  o.erase("items");
  if (bj::value* rest = o.if_contains("additionalItems")) {
    bj::value moved = std::move(*rest);
    o.erase("additionalItems");
    o["items"] = std::move(moved);
  }
  o["prefixItems"] = std::move(prefix);
}

bool IsTypeName(const bj::value& v) {
  if (!v.is_string()) return false;
  for (std::string_view name : kTypeNames) {
    if (v.get_string() == name) return true;
  }
  return false;
}

bool IsCount(const bj::value& v) {
  if (v.is_int64()) return v.get_int64() >= 0;
  if (v.is_uint64()) return true;
  return v.is_double() && v.get_double() >= 0 && std::floor(v.get_double()) == v.get_double();
}

bool IsSchema(const bj::value& v) { return v.is_object() || v.is_bool(); }

bool IsValidType(const bj::value& v) {
  if (IsTypeName(v)) return true;
  const bj::array* list = v.if_array();
  if (!list) return false;
  std::set<std::string_view> seen;
  for (const bj::value& e : *list) {
    if (!IsTypeName(e) || !seen.insert(e.get_string()).second) return false;
  }
  return true;
}

bool IsStringList(const bj::value& v) {
  const bj::array* list = v.if_array();
  if (!list) return false;
  for (const bj::value& e : *list) {
    if (!e.is_string()) return false;
  }
  return true;
}

bool IsSchemaList(const bj::value& v) {
  const bj::array* list = v.if_array();
  if (!list || list->empty()) return false;
  for (const bj::value& e : *list) {
    if (!IsSchema(e)) return false;
  }
  return true;
}

bool IsSchemaMap(const bj::value& v) {
  const bj::object* map = v.if_object();
  if (!map) return false;
  for (const auto& kv : *map) {
    if (!IsSchema(kv.value())) return false;
  }
  return true;
}

// Whether the value of key is of a kind 2020-12 allows; keys it does not
// check are allowed.
bool Allowed(std::string_view key, const bj::value& v) {
  auto in = [&](const auto& keys) {
    for (std::string_view k : keys) {
      if (k == key) return true;
    }
    return false;
  };
  if (key == "type") return IsValidType(v);
  if (key == "required") return IsStringList(v);
  if (key == "enum") return v.is_array();
  if (key == "multipleOf") return v.is_number() && v.to_number<double>() > 0;
  if (in(kNumbers)) return v.is_number();
  if (in(kCounts)) return IsCount(v);
  if (in(kStrings)) return v.is_string();
  if (in(kBooleans)) return v.is_bool();
  if (in(kSubschemas)) return IsSchema(v);
  if (in(kSubschemaLists)) return IsSchemaList(v);
  if (in(kSubschemaMaps)) return IsSchemaMap(v);
  return true;
}

// Removes the members of a schema map and the elements of a schema list that
// are not schemas, so one stray value does not cost the whole keyword.
void PruneSubschemas(bj::object& o) {
  for (std::string_view key : kSubschemaMaps) {
    bj::object* map = o.contains(key) ? o.if_contains(key)->if_object() : nullptr;
    if (!map) continue;
    for (auto it = map->begin(); it != map->end();) {
      it = IsSchema(it->value()) ? std::next(it) : map->erase(it);
    }
  }
  for (std::string_view key : kSubschemaLists) {
    bj::array* list = o.contains(key) ? o.if_contains(key)->if_array() : nullptr;
    if (!list) continue;
    for (auto it = list->begin(); it != list->end();) {
      it = IsSchema(*it) ? std::next(it) : list->erase(it);
    }
  }
}

void DropWrongKinds(bj::object& o) {
  PruneSubschemas(o);
  for (auto it = o.begin(); it != o.end();) {
    it = Allowed(it->key(), it->value()) ? std::next(it) : o.erase(it);
  }
}

}  // namespace

void MendKeywords(bj::object& schema) {
  Nullable(schema);
  ExclusiveBound(schema, "exclusiveMaximum", "maximum");
  ExclusiveBound(schema, "exclusiveMinimum", "minimum");
  UniqueRequired(schema);
  Tuple(schema);
  DropWrongKinds(schema);
}

}  // namespace korvel::specloader
