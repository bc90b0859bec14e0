// The operation index that the meta-tools read: built once from a list of
// tool specs, never changed afterwards, and published as a whole. Each
// operation's input schema is decoded here, once per index.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/argument_names.h"
#include "catalog/categories.h"
#include "catalog/operation_filter.h"
#include "catalog/operation_names.h"
#include "catalog/schema_node.h"
#include "search/search_index.h"
#include "specloader/tool_spec.h"

namespace korvel::catalog {

// One operation with its input schema decoded. Immutable once built, so a
// native tool that holds one keeps its own stable copy.
struct Operation {
  specloader::ToolSpec spec;
  SchemaRoot schema;  // spec.input_schema, decoded
  // The name of its native tool: spec.name, or its alias when clients would
  // refuse spec.name or it would collide (see tool_names.h).
  std::string tool_name;
  // The arguments its native tool offers under another name (see
  // argument_names.h), ascending by name; empty for most operations.
  std::vector<ArgumentAlias> argument_aliases;
};

class OperationIndex {
 public:
  // Operation name to its operation. No two operations share a name: the
  // later ones of a name take derived names (see operation_names.h).
  std::unordered_map<std::string, std::shared_ptr<const Operation>> by_name;
  // Every operation's name, ascending byte order.
  std::vector<std::string> names;
  // The category names, ascending: the keys of by_tag.
  std::vector<std::string> tags;
  // Category to the names filed under it, each list ascending. An operation
  // without tags is filed under "other".
  std::map<std::string, std::vector<std::string>> by_tag;
  // Alias to its operation, for the operations whose tool name is an alias.
  // No alias equals an operation name.
  std::unordered_map<std::string, std::shared_ptr<const Operation>> by_alias;
  // The operations that took a derived name, in document order, those the
  // filter holds back included.
  std::vector<Renamed> renamed;
  // How many operations the description has; the index holds those of them
  // the filter offers.
  size_t described = 0;
  // The warning of each filter rule that matched no operation of the
  // description (UnmatchedRuleLine), include rules first, in their order.
  std::vector<std::string> unmatched_rules;

  // The word index of the operations (one document per name) for queries.
  // Built once, by the first caller (the backend starts it on a thread of
  // its own when it publishes the index), so that publishing a description
  // (every change, every 10 s at most) does not wait for it; a query that
  // comes during the build waits for it.
  const search::SearchIndex& Words() const;

  // The operation of that exact name, or null.
  const Operation* Find(std::string_view name) const;
  std::shared_ptr<const Operation> FindShared(std::string_view name) const;
  // The operation of that exact name, else of that exact alias, or null.
  const Operation* FindByNameOrAlias(std::string_view name) const;

 private:
  mutable std::once_flag words_once_;
  mutable search::SearchIndex words_;
};

// Builds the operation index of specs (in document order), decoding each
// operation's schema and giving each a name of its own and its tool name;
// the aliases depend only on the set of names and on reserved, the names of
// the server's own tools, which no operation's tool may take. The
// categories are taken as categories says (see categories.h). Then only the
// operations filter offers are kept: names and aliases are settled over the
// whole description first, so a changed filter never moves them.
std::shared_ptr<const OperationIndex> BuildOperationIndex(
    std::vector<specloader::ToolSpec> specs, std::span<const std::string_view> reserved = {},
    CategorySource categories = CategorySource::kAuto, const OperationFilter& filter = {});

}  // namespace korvel::catalog
