/*
 * Provides string helpers for UTF-8 text. They decode code points with utf8::Decode and take fast
 * paths for ASCII that avoid decoding. Depending on the helper, bytes that do not start valid
 * UTF-8 are copied unchanged, written as \x escapes or replaced. Case mapping and character
 * classes beyond ASCII come from the C library's wide-character functions, through one locale
 * handle created on first use. Without that locale, code points beyond ASCII keep their case and
 * count as neither printable nor alphanumeric. MaskSecret and MaskCredential rewrite text in
 * place.
 */
#include "util/text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/base64.h"
#include "util/utf8.h"

namespace korvel::text {

namespace {

// glibc's C.UTF-8 locale carries the full Unicode simple case mappings; a
// locale handle (rather than setlocale) keeps this thread-safe.
locale_t UnicodeLocale() {
  // Created once, on first use, by a thread-safe static initialization and never freed. It is null
  // when the locale cannot be created, and every user checks for that.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t Lower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  locale_t loc = UnicodeLocale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), loc)) : r;
}

// Upper-casing and then lower-casing lets letters with several case forms compare equal, e.g.
// final sigma ς and σ both end as σ.
char32_t Fold(char32_t r) {
  if (r < 0x80) return Lower(r);
  locale_t loc = UnicodeLocale();
  if (!loc) return r;
  return Lower(static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), loc)));
}

// Format characters (general category Cf) and private-use code points (Co):
// invisible or without meaning, so %q escapes them, while the C library's
// print class takes them in.
bool IsFormatOrPrivateUse(char32_t r) {
  static constexpr char32_t kRanges[][2] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xE000, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
  };
  for (const auto& range : kRanges) {
    if (r >= range[0] && r <= range[1]) return true;
  }
  return false;
}

bool IsPrint(char32_t r) {
  // ASCII printable means space through '~'. Beyond ASCII, Unicode spaces and the format and
  // private-use ranges are excluded before asking the C library.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (IsSpace(r) || IsFormatOrPrivateUse(r)) return false;
  locale_t loc = UnicodeLocale();
  return loc ? iswprint_l(static_cast<wint_t>(r), loc) != 0 : false;
}

// The index of the first byte at or after i with the high bit set, or
// s.size(); skims eight bytes at a time. Most texts are ASCII.
size_t NextNonASCII(std::string_view s, size_t i) {
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // A byte with its high bit set stops the eight-byte scan. The byte loop below then finds
    // exactly which byte it is, and also covers the last fewer-than-eight bytes.
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

bool IsASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Calls f(r, bytes) for each code point of s in order: r is the code point
// and bytes its encoding, or r is utf8::kInvalid and bytes the one byte that
// does not start valid UTF-8.
template <typename F>
void ForEachCodePoint(std::string_view s, F f) {
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = utf8::Decode(s, i, &r);
    f(r, s.substr(i, n));
    i += n;
  }
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  out += buf;
}

}  // namespace

bool IsSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsASCIISpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsASCIISpace(s.back())) s.remove_suffix(1);
  // An ASCII byte that is not a space ends the trimming on its side; all
  // other white space is outside ASCII.
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 &&
                    static_cast<unsigned char>(s.back()) < 0x80)) {
    return s;
  }
  // One forward pass: start is the first non-space code point, end the byte
  // after the last one.
  size_t start = s.size(), end = 0;
  ForEachCodePoint(s, [&](char32_t r, std::string_view bytes) {
    // Invalid bytes count as text, so they stop the trimming just as other characters do.
    if (r != utf8::kInvalid && IsSpace(r)) return;
    size_t at = bytes.data() - s.data();
    if (start == s.size()) start = at;
    end = at + bytes.size();
  });
  // Text made only of white space yields an empty view.
  return start < end ? s.substr(start, end - start) : std::string_view();
}

char32_t LowerRune(char32_t r) { return Lower(r); }

bool IsLetterOrDigit(char32_t r) {
  if (r < 0x80) return (r >= '0' && r <= '9') || ((r | 32) >= 'a' && (r | 32) <= 'z');
  locale_t loc = UnicodeLocale();
  return loc && iswalnum_l(static_cast<wint_t>(r), loc);
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (static_cast<unsigned char>(c) < 0x80) {  // the common case, without decoding
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      ++i;
      continue;
    }
    char32_t r;
    size_t n = utf8::Decode(s, i, &r);
    if (r == utf8::kInvalid) {
      // Invalid bytes are copied as they are, so the output keeps invalid UTF-8 wherever the input
      // had it.
      out.append(s.substr(i, n));
    } else {
      // A lower-case form can take a different number of bytes, so the result's length may differ
      // from s's.
      utf8::Append(out, Lower(r));
    }
    i += n;
  }
  return out;
}

bool IsHttpToken(std::string_view s) {
  // An HTTP token is at least one byte, each a letter, a digit or one of the listed symbols. Empty
  // text is not a token.
  if (s.empty()) return false;
  for (unsigned char c : s) {
    const bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (!alnum &&
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Compares one code point at a time, so byte lengths may differ. Both strings must end together,
  // so "a" and "ab" differ.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ra, rb;
    size_t na = utf8::Decode(a, i, &ra);
    size_t nb = utf8::Decode(b, j, &rb);
    if (ra == utf8::kInvalid || rb == utf8::kInvalid) {
      // An invalid byte matches only the same invalid byte in the other string, never a valid code
      // point.
      if (ra != rb || a[i] != b[j]) return false;
    } else if (ra != rb && Fold(ra) != Fold(rb)) {
      return false;
    }
    i += na;
    j += nb;
  }
  return i == a.size() && j == b.size();
}

std::string InQuotes(std::string_view s) {
  std::string out = "\"";
  out += s;
  out += '"';
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  ForEachCodePoint(s, [&](char32_t r, std::string_view bytes) {
    if (r == utf8::kInvalid) {
      AppendHex(out, "\\x", static_cast<unsigned char>(bytes[0]), 2);
    } else if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (IsPrint(r)) {
      out.append(bytes);
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x20 || r == 0x7F) {
            AppendHex(out, "\\x", r, 2);
          } else if (r < 0x10000) {
            AppendHex(out, "\\u", r, 4);
          } else {
            AppendHex(out, "\\U", r, 8);
          }
      }
    }
  });
  out.push_back('"');
  return out;
}

std::string ToValidUTF8(std::string_view s) {
  // Valid text (the usual case) is copied as it is.
  for (size_t i = NextNonASCII(s, 0);; i = NextNonASCII(s, i)) {
    if (i >= s.size()) return std::string(s);
    char32_t r;
    size_t n = utf8::Decode(s, i, &r);
    if (r == utf8::kInvalid) break;
    i += n;
  }
  std::string out;
  out.reserve(s.size());
  ForEachCodePoint(s, [&](char32_t r, std::string_view bytes) {
    // Each byte that starts no valid sequence is replaced by the encoding of U+FFFD, and valid
    // code points keep their bytes.
    out.append(r == utf8::kInvalid ? std::string_view("\xEF\xBF\xBD") : bytes);
  });
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  // Always returns at least one part. An empty s gives one empty part, and "a,,b" split on ","
  // gives "a", "" and "b". The parts view s, so s must outlive them.
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + sep.size());
  }
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Clip(std::string_view s, size_t max_code_points) {
  size_t end = 0;
  // Counts code points, with each invalid byte counting as one. An ellipsis is appended only when
  // text was cut: "héllo" clipped to 3 gives "hél…", and a limit of 0 on non-empty text gives just
  // "…".
  for (size_t n = 0; end < s.size() && n < max_code_points; ++n) {
    char32_t r;
    end += utf8::Decode(s, end, &r);
  }
  if (end == s.size()) return std::string(s);
  std::string out(s.substr(0, end));
  out += "\u2026";
  return out;
}

void MaskSecret(std::string& text, std::string_view secret) {
  constexpr std::string_view kMask = "***";
  size_t first = secret.find_first_not_of(" \t");
  // A secret that is empty, or only spaces and tabs, masks nothing. Otherwise its form with spaces
  // and tabs trimmed is masked.
  if (first == std::string_view::npos) return;
  secret = secret.substr(first, secret.find_last_not_of(" \t") + 1 - first);
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kMask.size())) {
    text.replace(at, secret.size(), kMask);
  }
}

void MaskCredential(std::string& text, std::string_view value) {
  // Masks the whole header value, then the credentials after the first space without their scheme.
  // For Basic it also masks the decoded user:password pair and the password alone, so "user:pw"
  // and "pw" are both hidden if they appear.
  value = TrimSpace(value);
  MaskSecret(text, value);
  size_t space = value.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view scheme = value.substr(0, space);
  std::string_view credentials = TrimSpace(value.substr(space + 1));
  MaskSecret(text, credentials);
  // The scheme name matches case-insensitively. Credentials that are not valid padded Base64 stop
  // the masking here.
  if (!EqualFold(scheme, "Basic")) return;
  std::optional<std::string> pair = base64::Decode(credentials);
  if (!pair) return;
  MaskSecret(text, *pair);
  if (size_t colon = pair->find(':'); colon != std::string::npos)
    MaskSecret(text, std::string_view(*pair).substr(colon + 1));
}

}  // namespace korvel::text
