// The definitions table: the document's component schemas by name, each as
// fragment text with its references rewritten to "#/definitions/", which
// tool input schemas carry (shared) in their "definitions". Entries are written on
// first use, since most operations reference only a few of them.
#pragma once

#include <boost/json.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "specloader/fragment.h"
#include "specloader/schema_text.h"
#include "util/error.h"

namespace korvel::specloader {

// What flattening keeps of a body schema: its properties and required names.
struct Flattened {
  // Property name to fragment text (owned by the definitions' writer).
  std::map<std::string, const std::string*, std::less<>> properties;
  // In schema order, each name at its first place only: the schema builder
  // skips names it already holds, so later repeats change nothing, and
  // dropping them keeps an "allOf" that repeats a member from doubling the
  // list at every level.
  std::vector<std::string> required;
};

class Definitions {
 public:
  Definitions() = default;
  Definitions(const Definitions&) = delete;
  Definitions& operator=(const Definitions&) = delete;

  // Adds or replaces the entry name with the schema node, which must outlive
  // the table.
  void Add(std::string name, const boost::json::value* schema);

  // The entry's schema node, or null when the table has no such name.
  const boost::json::value* Node(std::string_view name) const;

  // The entry's fragment text, or null when the table has no such name.
  // Fails only when the schema cannot be written as JSON.
  Result<const std::string*> Text(std::string_view name);

  // The entry as input schemas carry it: its name and a copy of its text,
  // made on first use and then shared by every schema of this load (null
  // when the table has no such name). Fails as Text does.
  Result<std::shared_ptr<const SharedDefinition>> Shared(std::string_view name);

  // The names matched by the reference pattern in the entry's text, in order
  // (null when the table has no such name). Scanned once per entry.
  Result<const std::vector<std::string_view>*> Refs(std::string_view name);

  // The writer that produces every fragment of this table; builders use it
  // for body and parameter fragments too, so shared nodes are written once.
  FragmentWriter& writer() { return writer_; }

  // Flattening results of schema nodes reached by reference, by node and
  // depth (nullopt: the node does not flatten at that depth). A document
  // whose definitions repeat references in "allOf" would otherwise flatten
  // the same schema a number of times exponential in the nesting.
  using FlattenMemo = std::map<std::pair<const boost::json::value*, int>, std::optional<Flattened>>;
  FlattenMemo& flattened() { return flattened_; }

 private:
  struct Entry {
    const boost::json::value* node = nullptr;
    std::optional<std::vector<std::string_view>> refs;  // views into the text
    std::shared_ptr<const SharedDefinition> shared;     // made by Shared
  };
  std::map<std::string, Entry, std::less<>> entries_;
  FragmentWriter writer_;
  FlattenMemo flattened_;
};

// Every definition that text references, directly or through other
// definitions, by name (in byte order) with its entry text. A name without
// an entry is skipped: the reference stays dangling and nothing is reported.
// Fails only when an entry cannot be written as JSON.
using DefinitionTexts = std::map<std::string, const std::string*, std::less<>>;
Result<DefinitionTexts> ReferencedDefs(std::string_view text, Definitions& defs);

}  // namespace korvel::specloader
