#include "specloader/clean_text.h"

#include <cstdint>
#include <cstring>

#include "util/text.h"
#include "util/utf8.h"

namespace korvel::specloader {
namespace {

// The index of the first byte at or after i with the high bit set, or
// s.size(); skims eight bytes at a time.
size_t NextNonASCII(std::string_view s, size_t i) {
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

bool IsASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string ValidUTF8(std::string_view s) {
  for (size_t i = NextNonASCII(s, 0); i < s.size(); i = NextNonASCII(s, i)) {
    char32_t r;
    size_t n = utf8::Decode(s, i, &r);
    if (r == utf8::kInvalid) return text::ToValidUTF8(s);
    i += n;
  }
  return std::string(s);
}

std::string_view TrimText(std::string_view s) {
  while (!s.empty() && IsASCIISpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsASCIISpace(s.back())) s.remove_suffix(1);
  // An ASCII byte that is not a space ends the trimming at its side; other
  // white space (U+0085, U+00A0, U+3000, ...) is not ASCII.
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 &&
                    static_cast<unsigned char>(s.back()) < 0x80)) {
    return s;
  }
  return text::TrimSpace(s);
}

}  // namespace korvel::specloader
