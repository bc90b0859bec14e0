#include "search/doc_text.h"

#include <cctype>

#include "util/text.h"

namespace korvel::search {

std::string_view FirstLineView(std::string_view text) {
  std::string_view s = text::TrimSpace(text);
  if (size_t nl = s.find('\n'); nl != std::string_view::npos) s = s.substr(0, nl);
  return text::TrimSpace(s);
}

std::string FirstLine(std::string_view text) { return std::string(FirstLineView(text)); }

std::string StripTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The last '>' bounds every tag: past it, nothing more is looked for, so
  // a text of many unclosed '<' stays one pass.
  const size_t last_close = text.rfind('>');
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool opens_tag = c == '<' && i + 1 < text.size() && last_close != std::string_view::npos &&
                     i < last_close &&
                     (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '/' ||
                      text[i + 1] == '!');
    size_t end = opens_tag ? text.find('>', i) : std::string_view::npos;
    if (end == std::string_view::npos) {
      out += c;
      continue;
    }
    out += ' ';  // a tag separates words (<br>, </p>)
    i = end;
  }
  return out;
}

}  // namespace korvel::search
