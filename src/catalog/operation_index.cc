/*
 * Builds and serves the immutable operation index. BuildOperationIndex settles categories,
 * distinct names and tool names over every spec of a description, and records each filter rule
 * that matches nothing. It then keeps only the specs the filter offers, as shared Operation
 * objects with decoded schemas, filed by name, by alias and by tag. Lookups try by_name before
 * by_alias. The word index is built lazily from the sorted names on the first Words call.
 */
#include "catalog/operation_index.h"

#include <algorithm>

#include "catalog/categories.h"
#include "catalog/operation_names.h"
#include "catalog/tool_names.h"
#include "search/doc_text.h"

namespace korvel::catalog {

namespace {

// The tool name of each spec (its name, or its alias when it needs one),
// from the aliases of the whole description, so every meta-tool and every
// refresh agrees on them whatever the filter keeps.
std::vector<std::string> ToolNames(const std::vector<specloader::ToolSpec>& specs,
                                   std::span<const std::string_view> reserved) {
  // The names are sorted first because the hashed aliases are tried in the order they arrive, so
  // sorting makes them depend on the set of names rather than on document order. The names are
  // already distinct, since BuildOperationIndex renames duplicates before calling this.
  std::vector<std::string> names;
  names.reserve(specs.size());
  for (const specloader::ToolSpec& spec : specs) names.push_back(spec.name);
  std::sort(names.begin(), names.end());
  std::unordered_map<std::string, std::string> aliases = ToolNameAliases(names, reserved);
  std::vector<std::string> tool_names;
  tool_names.reserve(specs.size());
  for (const specloader::ToolSpec& spec : specs) {
    auto alias = aliases.find(spec.name);
    // Each alias can be moved out because the spec names are unique here, so no key is looked up
    // twice.
    tool_names.push_back(alias == aliases.end() ? spec.name : std::move(alias->second));
  }
  return tool_names;
}

// The warnings of the rules of variable that match none of specs.
void NoteUnmatched(std::string_view variable, const std::vector<config::OperationRule>& rules,
                   const std::vector<specloader::ToolSpec>& specs,
                   const std::vector<std::string>& tool_names, std::vector<std::string>& out) {
  for (const config::OperationRule& rule : rules) {
    bool any = false;
    // tool_names runs parallel to specs, so index i pairs a spec with its tool name; the scan
    // stops at the first spec the rule matches.
    for (size_t i = 0; i < specs.size() && !any; ++i) {
      any = RuleMatches(rule, specs[i], tool_names[i]);
    }
    if (!any) out.push_back(UnmatchedRuleLine(variable, rule));
  }
}

// Indexes the words of every operation, one document per name in name order.
search::SearchIndex IndexWords(const OperationIndex& index) {
  std::vector<search::SearchDocument> docs;
  docs.reserve(index.by_name.size());
  // Documents follow index.names, which is sorted, so document i belongs to the i-th name in
  // ascending order.
  for (const std::string& name : index.names) {
    const Operation& op = *index.by_name.at(name);
    search::SearchDocument doc{.name = op.spec.name,
                               .method = op.spec.method,
                               .path = op.spec.path,
                               .summary = search::FirstLineView(op.spec.description),
                               .description = op.spec.description,
                               .tags = &op.spec.tags,
                               .params = {}};
    // Parameter names come from the decoded properties map, a std::map, so they are listed in
    // ascending byte order.
    for (const auto& [name, node] : op.schema.properties) doc.params.push_back(name);
    docs.push_back(std::move(doc));
  }
  return search::SearchIndex(docs);
}

}  // namespace

const search::SearchIndex& OperationIndex::Words() const {
  // Concurrent callers block until the first build finishes, and later calls return the stored
  // index at once; words_ is mutable so this const method can fill it.
  std::call_once(words_once_, [this] { words_ = IndexWords(*this); });
  return words_;
}

const Operation* OperationIndex::Find(std::string_view name) const {
  auto it = by_name.find(std::string(name));
  return it == by_name.end() ? nullptr : it->second.get();
}

// The shared pointer lets a caller keep the operation alive after a newer index replaces this one.
std::shared_ptr<const Operation> OperationIndex::FindShared(std::string_view name) const {
  auto it = by_name.find(std::string(name));
  return it == by_name.end() ? nullptr : it->second;
}

const Operation* OperationIndex::FindByNameOrAlias(std::string_view name) const {
  // Exact operation names are tried before aliases.
  if (const Operation* op = Find(name)) return op;
  auto it = by_alias.find(std::string(name));
  return it == by_alias.end() ? nullptr : it->second.get();
}

std::shared_ptr<const OperationIndex> BuildOperationIndex(
    std::vector<specloader::ToolSpec> specs, std::span<const std::string_view> reserved,
    CategorySource categories, const OperationFilter& filter) {
  auto index = std::make_shared<OperationIndex>();
  // Categories, distinct names and tool names are settled over every spec before the filter runs.
  // GiveDistinctNames must come before ToolNames so that the aliases are computed over unique
  // names.
  AssignCategories(specs, categories);
  index->renamed = GiveDistinctNames(specs);
  // described counts the whole description, including the specs the filter drops below.
  index->described = specs.size();
  std::vector<std::string> tool_names = ToolNames(specs, reserved);
  // Unmatched rules are checked against the full description, include rules before exclude rules.
  NoteUnmatched("KORVEL_INCLUDE", filter.include, specs, tool_names, index->unmatched_rules);
  NoteUnmatched("KORVEL_EXCLUDE", filter.exclude, specs, tool_names, index->unmatched_rules);
  index->names.reserve(specs.size());
  index->by_name.reserve(specs.size());
  // This cache is shared across the loop, so a definition that several operations carry is parsed
  // and decoded only once for this index.
  DecodedDefinitions decoded;
  for (size_t i = 0; i < specs.size(); ++i) {
    specloader::ToolSpec& spec = specs[i];
    if (filter.active() && !Offers(filter, spec, tool_names[i])) continue;
    index->names.push_back(spec.name);
    // An untagged operation lands in the same list as any operation that carries the tag "other"
    // itself.
    if (spec.tags.empty()) {
      index->by_tag["other"].push_back(spec.name);
    } else {
      for (const std::string& tag : spec.tags) index->by_tag[tag].push_back(spec.name);
    }
    auto op = std::make_shared<Operation>();
    // spec and tool_names[i] are moved from here, so neither specs[i] nor tool_names[i] may be
    // read after this point.
    op->spec = std::move(spec);
    op->tool_name = std::move(tool_names[i]);
    op->schema = DecodeSchemaRoot(op->spec.input_schema, decoded);
    op->argument_aliases = ArgumentAliasesOf(op->schema);
    // Only an operation whose tool name differs from its name gets an alias entry.
    if (op->tool_name != op->spec.name) index->by_alias.emplace(op->tool_name, op);
    index->by_name.emplace(op->spec.name, std::move(op));
  }
  // names was filled in document order; sorting it gives the ascending order that IndexWords and
  // readers of names rely on.
  std::sort(index->names.begin(), index->names.end());
  for (auto& [tag, names] : index->by_tag) {
    std::sort(names.begin(), names.end());
    index->tags.push_back(tag);  // std::map keeps its keys ascending
  }
  return index;
}

}  // namespace korvel::catalog
