#include "catalog/operation_index.h"

#include <algorithm>

#include "catalog/categories.h"
#include "catalog/operation_names.h"
#include "catalog/tool_names.h"
#include "search/doc_text.h"

namespace korvel::catalog {

namespace {

// Sets every operation's tool name from the aliases of the whole index, so
// every meta-tool and every refresh agrees on them.
void NameTools(OperationIndex& index,
               const std::unordered_map<std::string, std::shared_ptr<Operation>>& ops,
               std::span<const std::string_view> reserved) {
  std::vector<std::string> names;
  names.reserve(ops.size());
  for (const auto& [name, op] : ops) names.push_back(name);
  std::sort(names.begin(), names.end());
  std::unordered_map<std::string, std::string> aliases = ToolNameAliases(names, reserved);
  for (const auto& [name, op] : ops) {
    auto alias = aliases.find(name);
    if (alias == aliases.end()) {
      op->tool_name = name;
      continue;
    }
    op->tool_name = std::move(alias->second);
    index.by_alias.emplace(op->tool_name, op);
  }
}

// Indexes the words of every operation, one document per name in name order.
search::SearchIndex IndexWords(const OperationIndex& index) {
  std::vector<search::SearchDocument> docs;
  docs.reserve(index.by_name.size());
  for (const std::string& name : index.names) {
    const Operation& op = *index.by_name.at(name);
    search::SearchDocument doc{.name = op.spec.name,
                               .method = op.spec.method,
                               .path = op.spec.path,
                               .summary = search::FirstLineView(op.spec.description),
                               .description = op.spec.description,
                               .tags = &op.spec.tags,
                               .params = {}};
    for (const auto& [name, node] : op.schema.properties) doc.params.push_back(name);
    docs.push_back(std::move(doc));
  }
  return search::SearchIndex(docs);
}

}  // namespace

const search::SearchIndex& OperationIndex::Words() const {
  std::call_once(words_once_, [this] { words_ = IndexWords(*this); });
  return words_;
}

const Operation* OperationIndex::Find(std::string_view name) const {
  auto it = by_name.find(std::string(name));
  return it == by_name.end() ? nullptr : it->second.get();
}

std::shared_ptr<const Operation> OperationIndex::FindShared(std::string_view name) const {
  auto it = by_name.find(std::string(name));
  return it == by_name.end() ? nullptr : it->second;
}

const Operation* OperationIndex::FindByNameOrAlias(std::string_view name) const {
  if (const Operation* op = Find(name)) return op;
  auto it = by_alias.find(std::string(name));
  return it == by_alias.end() ? nullptr : it->second.get();
}

std::shared_ptr<const OperationIndex> BuildOperationIndex(
    std::vector<specloader::ToolSpec> specs, std::span<const std::string_view> reserved,
    CategorySource categories) {
  auto index = std::make_shared<OperationIndex>();
  AssignCategories(specs, categories);
  index->renamed = GiveDistinctNames(specs);
  std::unordered_map<std::string, std::shared_ptr<Operation>> ops(specs.size());
  index->names.reserve(specs.size());
  for (specloader::ToolSpec& spec : specs) {
    index->names.push_back(spec.name);
    if (spec.tags.empty()) {
      index->by_tag["other"].push_back(spec.name);
    } else {
      for (const std::string& tag : spec.tags) index->by_tag[tag].push_back(spec.name);
    }
    auto op = std::make_shared<Operation>();
    op->spec = std::move(spec);
    ops[op->spec.name] = std::move(op);
  }
  NameTools(*index, ops, reserved);
  index->by_name.reserve(ops.size());
  DecodedDefinitions decoded;
  for (auto& [name, op] : ops) {
    op->schema = DecodeSchemaRoot(op->spec.input_schema, decoded);
    op->argument_aliases = ArgumentAliasesOf(op->schema);
    index->by_name.emplace(name, std::move(op));
  }
  std::sort(index->names.begin(), index->names.end());
  for (auto& [tag, names] : index->by_tag) {
    std::sort(names.begin(), names.end());
    index->tags.push_back(tag);  // std::map keeps its keys ascending
  }
  return index;
}

}  // namespace korvel::catalog
