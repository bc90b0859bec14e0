/*
 * Builds a Registry from operation specs: sorted names, names grouped by tag, and a map from each
 * name to its operation, whose input schema is decoded once per name. Find and FindShared look an
 * operation up by name.
 */
#include "facade/registry.h"

#include <algorithm>

namespace korvel::facade {

// Returns a pointer owned by the registry, or null for an unknown name; FindShared's pointer keeps
// the operation alive even after the registry is gone.
const Operation* Registry::Find(std::string_view name) const {
  auto it = by_name.find(std::string(name));
  return it == by_name.end() ? nullptr : it->second.get();
}

std::shared_ptr<const Operation> Registry::FindShared(std::string_view name) const {
  auto it = by_name.find(std::string(name));
  return it == by_name.end() ? nullptr : it->second;
}

std::shared_ptr<const Registry> BuildRegistry(std::vector<specloader::ToolSpec> specs) {
  auto reg = std::make_shared<Registry>();
  std::unordered_map<std::string, std::shared_ptr<Operation>> ops(specs.size());
  reg->names.reserve(specs.size());
  for (specloader::ToolSpec& spec : specs) {
    reg->names.push_back(spec.Name);
    // Untagged specs are grouped under the tag "other".
    if (spec.Tags.empty()) {
      reg->by_tag["other"].push_back(spec.Name);
    } else {
      for (const std::string& tag : spec.Tags) reg->by_tag[tag].push_back(spec.Name);
    }
    auto op = std::make_shared<Operation>();
    op->spec = std::move(spec);
    // Of two specs with one name, only the later one stays in ops.
    ops[op->spec.Name] = std::move(op);
  }
  // Decoding after the names are settled skips specs that a later spec of
  // the same name replaced.
  reg->by_name.reserve(ops.size());
  for (auto& [name, op] : ops) {
    op->schema = DecodeSchemaRoot(op->spec.InputSchema);
    reg->by_name.emplace(name, std::move(op));
  }
  std::sort(reg->names.begin(), reg->names.end());
  for (auto& [tag, names] : reg->by_tag) {
    std::sort(names.begin(), names.end());
    reg->tags.push_back(tag);  // std::map keeps its keys ascending
  }
  return reg;
}

}  // namespace korvel::facade
