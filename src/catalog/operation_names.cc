/*
 * Renames duplicate operation names. The first spec of each name keeps it, and every later one
 * gets a hash-suffixed name derived from its method and path. Each derived name is checked against
 * every original name and every earlier derived name. Each change is recorded so it can be logged
 * with RenamedLine.
 */
#include "catalog/operation_names.h"

#include <unordered_map>
#include <unordered_set>

#include "catalog/tool_names.h"

namespace korvel::catalog {

std::vector<Renamed> GiveDistinctNames(std::vector<specloader::ToolSpec>& specs) {
  std::unordered_set<std::string> taken;
  taken.reserve(specs.size());
  for (const specloader::ToolSpec& spec : specs) taken.insert(spec.name);
  // Name to the spec that keeps it: the first of that name.
  std::unordered_map<std::string, const specloader::ToolSpec*> first(specs.size());
  std::vector<Renamed> renamed;
  for (specloader::ToolSpec& spec : specs) {
    // first holds pointers into specs, which is never resized here. It stays keyed by the original
    // name, so a third spec of that name is still reported against the first.
    auto [kept, is_first] = first.emplace(spec.name, &spec);
    if (is_first) continue;
    std::string operation = spec.method + " " + spec.path;
    std::string derived = HashSuffixed(spec.name, operation, 0);
    // Two later specs with the same name, method and path hash the same text at attempt 0. The
    // second of them then moves to attempt 1, which hashes the text with "#1" appended.
    for (int attempt = 1; taken.contains(derived); ++attempt) {
      derived = HashSuffixed(spec.name, operation, attempt);
    }
    taken.insert(derived);
    renamed.push_back({.name = spec.name,
                       .derived = derived,
                       .method = spec.method,
                       .path = spec.path,
                       .first_method = kept->second->method,
                       .first_path = kept->second->path});
    spec.name = std::move(derived);
  }
  return renamed;
}

std::string RenamedLine(const Renamed& renamed) {
  std::string later = renamed.method + " " + renamed.path;
  return "spec: operations " + renamed.first_method + " " + renamed.first_path + " and " + later +
         " are both named " + renamed.name + "; " + later + " is now " + renamed.derived;
}

}  // namespace korvel::catalog
