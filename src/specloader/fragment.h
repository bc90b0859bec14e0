// Schema fragments as text: written from the document tree in one canonical
// form (compact JSON, object keys in ascending byte order at every depth,
// <, > and & escaped, integers in decimal, doubles in the ECMAScript form),
// with component references rewritten to the form tool schemas use.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

#include "specloader/tool_spec.h"
#include "util/error.h"

namespace korvel::specloader {

inline constexpr std::string_view kComponentsPrefix = "#/components/schemas/";

// Replaces every "#/components/schemas/" in s by "#/definitions/", wherever
// it stands (descriptions and keys included). Applying it twice changes
// nothing more.
void RewriteRefs(std::string& s);

// A string or key of a document node as it reads back from that node's
// fragment text: invalid UTF-8 repaired (as the writer does), references
// rewritten.
std::string FragmentString(std::string_view s);

// Calls fn(name) for every non-overlapping match of the reference pattern
// "#/definitions/([A-Za-z0-9_.\-]+)" in text, left to right; name is the
// longest run of those characters after the prefix and points into text.
template <typename Fn>
void ForEachRef(std::string_view text, Fn&& fn) {
  auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  };
  size_t pos = 0;
  while ((pos = text.find(kDefinitionsPrefix, pos)) != std::string_view::npos) {
    size_t begin = pos + kDefinitionsPrefix.size();
    size_t end = begin;
    while (end < text.size() && is_name_char(text[end])) ++end;
    if (end > begin) fn(text.substr(begin, end - begin));
    pos = end;
  }
}

// Writes document subtrees as fragment text (the canonical form above, refs
// rewritten), once per node: a schema that many operations share is written
// a single time. The nodes must stay alive and unchanged while the writer is
// in use; returned pointers live as long as the writer.
class FragmentWriter {
 public:
  // Fails only when the subtree holds a number JSON cannot carry (NaN, Inf).
  Result<const std::string*> Text(const boost::json::value& node);

 private:
  std::unordered_map<const boost::json::value*, std::string> memo_;
};

}  // namespace korvel::specloader
