// Body flattening: the parts of a schema that flattening reads ("$ref",
// "properties", "required", "allOf") are taken from the document node as its
// fragment text would read back, so keys and references come out rewritten.
#include "specloader/flatten.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "util/json_member.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

struct Record {
  std::string ref;
  const bj::object* properties = nullptr;
  const bj::array* required = nullptr;
  const bj::array* all_of = nullptr;
};

// False when one of the four fields holds the wrong JSON kind.
bool ReadRecord(const bj::object& o, Record& r) {
  if (const bj::value* v = json::PresentMember(o, "$ref")) {
    if (!v->is_string()) return false;
    r.ref = FragmentString(v->get_string());
  }
  if (const bj::value* v = json::PresentMember(o, "properties")) {
    if (!(r.properties = v->if_object())) return false;
  }
  if (const bj::value* v = json::PresentMember(o, "required")) {
    if (!(r.required = v->if_array())) return false;
    for (const bj::value& name : *r.required) {
      if (!name.is_string() && !name.is_null()) return false;
    }
  }
  if (const bj::value* v = json::PresentMember(o, "allOf")) {
    if (!(r.all_of = v->if_array())) return false;
  }
  return true;
}

void AppendRequired(const bj::array* names, std::vector<std::string>& out) {
  if (!names) return;
  for (const bj::value& name : *names) {
    out.push_back(name.is_string() ? FragmentString(name.get_string()) : std::string());
  }
}

// Keeps each name at its first place only (see Flattened::required).
void DropRepeats(std::vector<std::string>& names) {
  if (names.size() < 2) return;
  std::vector<std::string> kept;
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names) {
    if (seen.insert(name).second) kept.push_back(name);
  }
  names = std::move(kept);
}

// Merges the members of "properties" into out, replacing earlier entries.
// Members are taken in byte order of their keys, the order of the fragment
// text, so that of two keys that read the same once rewritten the later one
// wins, as it would reading the text.
Result<void> MergeProperties(const bj::object& props, FragmentWriter& writer, Flattened& out) {
  std::vector<const bj::key_value_pair*> members;
  members.reserve(props.size());
  for (const bj::key_value_pair& kv : props) members.push_back(&kv);
  std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
  for (const bj::key_value_pair* kv : members) {
    auto text = writer.Text(kv->value());
    if (!text) return Fail(text.error());
    out.properties.insert_or_assign(FragmentString(kv->key()), *text);
  }
  return {};
}

Result<std::optional<Flattened>> FlattenAllOf(const Record& r, Definitions& defs, int depth) {
  Flattened merged;
  for (const bj::value& member : *r.all_of) {
    auto part = FlattenSchema(member, defs, depth + 1);
    if (!part) return Fail(part.error());
    if (!*part) return std::nullopt;
    for (auto& [name, text] : (*part)->properties) merged.properties.insert_or_assign(name, text);
    merged.required.insert(merged.required.end(), (*part)->required.begin(),
                           (*part)->required.end());
  }
  if (r.properties) {
    if (auto m = MergeProperties(*r.properties, defs.writer(), merged); !m) return Fail(m.error());
  }
  AppendRequired(r.required, merged.required);
  if (merged.properties.empty()) return std::nullopt;
  DropRepeats(merged.required);
  return merged;
}

// The target of a reference, flattened at depth: from the memo when that
// node was flattened at that depth before.
Result<std::optional<Flattened>> FlattenTarget(const bj::value& target, Definitions& defs,
                                               int depth) {
  auto key = std::make_pair(&target, depth);
  if (auto it = defs.flattened().find(key); it != defs.flattened().end()) return it->second;
  auto flat = FlattenSchema(target, defs, depth);
  if (!flat) return Fail(flat.error());
  defs.flattened().emplace(key, *flat);
  return flat;
}

}  // namespace

Result<std::optional<Flattened>> FlattenSchema(const boost::json::value& fragment,
                                               Definitions& defs, int depth) {
  if (depth > kMaxFlattenDepth) return std::nullopt;
  const bj::object* obj = fragment.if_object();
  Record r;
  if (!obj || !ReadRecord(*obj, r)) return std::nullopt;
  if (!r.ref.empty()) {
    if (!r.ref.starts_with(kDefinitionsPrefix)) return std::nullopt;
    const bj::value* target = defs.Node(std::string_view(r.ref).substr(kDefinitionsPrefix.size()));
    if (!target) return std::nullopt;
    return FlattenTarget(*target, defs, depth + 1);
  }
  if (r.all_of && !r.all_of->empty()) return FlattenAllOf(r, defs, depth);
  if (!r.properties || r.properties->empty()) return std::nullopt;
  Flattened own;
  if (auto m = MergeProperties(*r.properties, defs.writer(), own); !m) return Fail(m.error());
  AppendRequired(r.required, own.required);
  DropRepeats(own.required);
  return own;
}

}  // namespace korvel::specloader
