/*
 * Swaps component-reference prefixes for definition prefixes in text, and writes each document
 * node's fragment text once, keyed by node address, so repeated requests return the same stored
 * string.
 */
#include "specloader/fragment.h"

#include "util/json_text.h"
#include "util/text.h"

namespace korvel::specloader {

void RewriteRefs(std::string& s) {
  size_t pos = s.find(kComponentsPrefix);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t done = 0;
  while (pos != std::string::npos) {
    out.append(s, done, pos - done);
    out += kDefinitionsPrefix;
    // Searching resumes in s past the matched prefix, so inserted text is never re-matched;
    // "a#/components/schemas/X" becomes "a#/definitions/X".
    done = pos + kComponentsPrefix.size();
    pos = s.find(kComponentsPrefix, done);
  }
  out.append(s, done, std::string::npos);
  s = std::move(out);
}

std::string FragmentString(std::string_view s) {
  std::string out = text::ToValidUTF8(s);
  RewriteRefs(out);
  return out;
}

Result<const std::string*> FragmentWriter::Text(const boost::json::value& node) {
  auto it = memo_.find(&node);
  // Pointers stay valid because unordered_map elements keep their addresses when later insertions
  // rehash.
  if (it != memo_.end()) return &it->second;
  auto written = json::Write(node);
  if (!written) return Fail(written.error());
  RewriteRefs(*written);
  return &memo_.emplace(&node, std::move(*written)).first->second;
}

}  // namespace korvel::specloader
