// MendKeywords: one small rewrite per OpenAPI 3.0 form, then the removal of
// keyword values of the wrong kind.
#include "specloader/schema_keywords.h"

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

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

// Whether a string appears twice in names. Most lists are short, and for
// them comparing pairs costs less than building a set.
bool HasRepeats(const bj::array& names) {
  if (names.size() > 16) {
    std::set<std::string_view> seen;
    for (const bj::value& n : names) {
      if (n.is_string() && !seen.insert(n.get_string()).second) return true;
    }
    return false;
  }
  for (size_t i = 1; i < names.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (names[i].is_string() && names[j].is_string() &&
          names[i].get_string() == names[j].get_string()) {
        return true;
      }
    }
  }
  return false;
}

void UniqueRequired(bj::object& o) {
  bj::value* member = o.if_contains("required");
  bj::array* names = member ? member->if_array() : nullptr;
  if (names == nullptr || !HasRepeats(*names)) return;
  bj::array kept(o.storage());
  std::set<std::string_view> seen;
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

// What 2020-12 allows as the value of a keyword, and the keyword's place
// among the subschema keywords.
enum class Kind : unsigned char {
  kOther,  // not checked
  kType,
  kRequired,
  kEnum,
  kMultipleOf,
  kNumber,
  kCount,
  kString,
  kBoolean,
  kSubschema,
  kSubschemaList,
  kSubschemaMap,
  kNullable,  // rewritten, never checked
};

struct KeywordInfo {
  Kind kind = Kind::kOther;
  int slot = -1;
};

// The keywords grouped by length: a lookup compares a key with the few
// keywords of its length only, which costs less than hashing it (this runs
// for every member of every schema of a description).
constexpr size_t kLongestKeyword = 24;
using KeywordTable =
    std::array<std::vector<std::pair<std::string_view, KeywordInfo>>, kLongestKeyword + 1>;

KeywordTable BuildKeywordTable() {
  std::map<std::string_view, KeywordInfo> infos;
  auto add = [&](const auto& keys, Kind kind) {
    for (std::string_view k : keys) infos[k].kind = kind;
  };
  infos["type"].kind = Kind::kType;
  infos["required"].kind = Kind::kRequired;
  infos["enum"].kind = Kind::kEnum;
  infos["multipleOf"].kind = Kind::kMultipleOf;
  infos["nullable"].kind = Kind::kNullable;
  add(kNumbers, Kind::kNumber);
  add(kCounts, Kind::kCount);
  add(kStrings, Kind::kString);
  add(kBooleans, Kind::kBoolean);
  add(kSubschemas, Kind::kSubschema);
  add(kSubschemaLists, Kind::kSubschemaList);
  add(kSubschemaMaps, Kind::kSubschemaMap);
  int slot = 0;
  for (std::string_view k : kSubschemaMaps) infos[k].slot = slot++;
  for (std::string_view k : kSubschemas) infos[k].slot = slot++;
  for (std::string_view k : kSubschemaLists) infos[k].slot = slot++;
  KeywordTable table;
  for (const auto& [key, info] : infos) table.at(key.size()).emplace_back(key, info);
  return table;
}

KeywordInfo Lookup(std::string_view key) {
  static const KeywordTable table = BuildKeywordTable();
  if (key.size() > kLongestKeyword) return {};
  for (const auto& [keyword, info] : table[key.size()]) {
    if (keyword[0] == key[0] && keyword == key) return info;
  }
  return {};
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

// Whether v is of a kind 2020-12 allows for a keyword of kind; keywords it
// does not check are allowed.
bool Allowed(Kind kind, const bj::value& v) {
  switch (kind) {
    case Kind::kType:
      return IsValidType(v);
    case Kind::kRequired:
      return IsStringList(v);
    case Kind::kEnum:
      return v.is_array();
    case Kind::kMultipleOf:
      return v.is_number() && v.to_number<double>() > 0;
    case Kind::kNumber:
      return v.is_number();
    case Kind::kCount:
      return IsCount(v);
    case Kind::kString:
      return v.is_string();
    case Kind::kBoolean:
      return v.is_bool();
    case Kind::kSubschema:
      return IsSchema(v);
    case Kind::kSubschemaList:
      return IsSchemaList(v);
    case Kind::kSubschemaMap:
      return IsSchemaMap(v);
    case Kind::kOther:
    case Kind::kNullable:
      return true;
  }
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
    it = Allowed(Lookup(it->key()).kind, it->value()) ? std::next(it) : o.erase(it);
  }
}

// The rewrites one member of a schema calls for, as bits.
enum Needs : unsigned {
  kNoNeeds = 0,
  kNullableFlag = 1,  // "nullable" as a boolean
  kRepeats = 2,       // "required" names a property twice
  kWrongKind = 4,     // a boolean exclusive bound, a tuple, any other wrong kind
};

unsigned MemberNeeds(Kind kind, const bj::value& v) {
  if (!Allowed(kind, v)) return kWrongKind;
  if (kind == Kind::kNullable) return v.is_bool() ? kNullableFlag : kNoNeeds;
  return kind == Kind::kRequired && HasRepeats(v.get_array()) ? kRepeats : kNoNeeds;
}

// What the rewrites below would change in o; most schemas need none, and
// this one pass over the members is all they cost.
unsigned SchemaNeeds(const bj::object& o) {
  unsigned needs = kNoNeeds;
  for (const auto& kv : o) needs |= MemberNeeds(Lookup(kv.key()).kind, kv.value());
  return needs;
}

}  // namespace

KeywordFacts InspectKeyword(std::string_view key, const bj::value& value) {
  KeywordInfo info = Lookup(key);
  return {info.slot, MemberNeeds(info.kind, value) != kNoNeeds};
}

void MendKeywords(bj::object& schema) {
  unsigned needs = SchemaNeeds(schema);
  if (needs & kNullableFlag) Nullable(schema);
  if (needs & kRepeats) UniqueRequired(schema);
  // The rewrites of the wrong kinds that have a meaning come first; what
  // is still of the wrong kind after them is removed.
  if (needs & kWrongKind) {
    ExclusiveBound(schema, "exclusiveMaximum", "maximum");
    ExclusiveBound(schema, "exclusiveMinimum", "minimum");
    Tuple(schema);
    DropWrongKinds(schema);
  }
}

}  // namespace korvel::specloader
