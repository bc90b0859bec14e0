/*
 * Builds the lookup tables for a set of operation specs: every name, names grouped by tag, and
 * each operation with its decoded input schema keyed by name. Find and FindShared look operations
 * up by name.
 */
#include "facade/operation_index.h"

#include <algorithm>

namespace korvel::facade {

// The raw pointer stays valid only while the index holding the operation lives; FindShared returns
// an owning pointer instead. Both return null for an unknown name.
const Operation* OperationIndex::Find(std::string_view name) const {
  auto it = by_name.find(std::string(name));
  return it == by_name.end() ? nullptr : it->second.get();
}

std::shared_ptr<const Operation> OperationIndex::FindShared(std::string_view name) const {
  auto it = by_name.find(std::string(name));
  return it == by_name.end() ? nullptr : it->second;
}

std::shared_ptr<const OperationIndex> BuildOperationIndex(std::vector<specloader::ToolSpec> specs) {
  auto index = std::make_shared<OperationIndex>();
  std::unordered_map<std::string, std::shared_ptr<Operation>> ops(specs.size());
  index->names.reserve(specs.size());
  for (specloader::ToolSpec& spec : specs) {
    index->names.push_back(spec.name);
    // A spec with no tags is listed under "other".
    if (spec.tags.empty()) {
      index->by_tag["other"].push_back(spec.name);
    } else {
      for (const std::string& tag : spec.tags) index->by_tag[tag].push_back(spec.name);
    }
    auto op = std::make_shared<Operation>();
    op->spec = std::move(spec);
    // A later spec with the same name replaces the earlier one here.
    ops[op->spec.name] = std::move(op);
  }
  // Decoding after the names are settled skips specs that a later spec of
  // the same name replaced.
  index->by_name.reserve(ops.size());
  for (auto& [name, op] : ops) {
    op->schema = DecodeSchemaRoot(op->spec.input_schema);
    index->by_name.emplace(name, std::move(op));
  }
  // Names come out in ascending order, whatever order the specs came in.
  std::sort(index->names.begin(), index->names.end());
  for (auto& [tag, names] : index->by_tag) {
    std::sort(names.begin(), names.end());
    index->tags.push_back(tag);  // std::map keeps its keys ascending
  }
  return index;
}

}  // namespace korvel::facade
