/*
 * Turns an operation into the name and text an agent sees. ToolName falls back to the lower-cased
 * method joined to PathToToolName's form of the path, and CombineDocs merges summary and
 * description into one text.
 */
#include "specloader/naming.h"

#include "specloader/document.h"
#include "util/text.h"

namespace korvel::specloader {

std::string ToolName(const OperationObject& op, std::string_view method, std::string_view path) {
  if (!op.operation_id.empty()) return op.operation_id;
  std::string name;
  // Only ASCII A to Z are lowered, so "GET" gives "get"; every other byte passes through
  // unchanged.
  for (char c : method) name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  name += '_';
  name += PathToToolName(path);
  return name;
}

std::string PathToToolName(std::string_view path) {
  std::string name;
  name.reserve(path.size());
  for (char c : path) {
    if (c == '/' || c == ':') {
      name += '_';
    } else if (c != '{' && c != '}') {
      name += c;
    }
  }
  // Example: "/pets/{id}:run" becomes "_pets_id_run" above and is trimmed to "pets_id_run"; a path
  // of only separators and braces leaves begin at npos, so the result is "".
  size_t begin = name.find_first_not_of('_');
  if (begin == std::string::npos) return "";
  size_t end = name.find_last_not_of('_');
  return name.substr(begin, end - begin + 1);
}

std::string CombineDocs(std::string_view summary, std::string_view description) {
  std::string_view s = text::TrimSpace(summary);
  std::string_view d = text::TrimSpace(description);
  if (!s.empty() && !d.empty()) return std::string(s) + "\n\n" + std::string(d);
  return std::string(s.empty() ? d : s);
}

}  // namespace korvel::specloader
