/*
 * Holds component schema nodes by name and derives, on first request, each entry's text, shared
 * copy and list of referenced names, caching the last two in the entry; ReferencedDefs follows
 * those lists breadth-first from a text to collect every definition it reaches.
 */
#include "specloader/definitions.h"

#include <deque>

namespace korvel::specloader {

void Definitions::Add(std::string name, const boost::json::value* schema) {
  // Replacing an entry also clears its cached references and shared copy, so later calls derive
  // them again from the new node.
  entries_.insert_or_assign(std::move(name), Entry{schema, std::nullopt, nullptr});
}

const boost::json::value* Definitions::Node(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.node;
}

Result<const std::string*> Definitions::Text(std::string_view name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return nullptr;
  return writer_.Text(*it->second.node);
}

Result<std::shared_ptr<const SharedDefinition>> Definitions::Shared(std::string_view name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return nullptr;
  Entry& entry = it->second;
  // Built only once per entry; each later call returns the same pointer, so every schema of the
  // load shares one copy.
  if (!entry.shared) {
    auto text = writer_.Text(*entry.node);
    if (!text) return Fail(text.error());
    entry.shared = std::make_shared<const SharedDefinition>(it->first, **text);
  }
  return entry.shared;
}

Result<const std::vector<std::string_view>*> Definitions::Refs(std::string_view name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return nullptr;
  Entry& entry = it->second;
  // Scanned once per entry; the views point into the writer-owned string that Text returned, not
  // into a local copy.
  if (!entry.refs) {
    auto text = writer_.Text(*entry.node);
    if (!text) return Fail(text.error());
    std::vector<std::string_view> refs;
    ForEachRef(**text, [&](std::string_view ref) { refs.push_back(ref); });
    entry.refs = std::move(refs);
  }
  return &*entry.refs;
}

Result<DefinitionTexts> ReferencedDefs(std::string_view text, Definitions& defs) {
  DefinitionTexts found;
  std::deque<std::string_view> work;
  ForEachRef(text, [&](std::string_view ref) { work.push_back(ref); });
  while (!work.empty()) {
    std::string_view name = work.front();
    work.pop_front();
    // This check stops cycles between definitions and drops names queued from several texts, so
    // each defined name is expanded at most once.
    if (found.contains(name)) continue;
    auto entry = defs.Text(name);
    if (!entry) return Fail(entry.error());
    if (!*entry) continue;  // dangling: left in the schema as it is
    found.emplace(std::string(name), *entry);
    auto refs = defs.Refs(name);
    if (!refs) return Fail(refs.error());
    work.insert(work.end(), (*refs)->begin(), (*refs)->end());
  }
  return found;
}

}  // namespace korvel::specloader
