// Decoding of UTF-8 one code point at a time, shared by the text and JSON
// routines. Invalid bytes decode one at a time so callers can replace or
// escape exactly the bad byte.
#pragma once

#include <string>
#include <string_view>

namespace korvel::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the code point starting at s[i]. Returns its length in bytes and
// sets *r; an invalid sequence (bad lead or continuation byte, overlong form,
// surrogate, beyond U+10FFFF, truncated) yields length 1 and kInvalid.
size_t Decode(std::string_view s, size_t i, char32_t* r);

// Appends the UTF-8 encoding of r.
void Append(std::string& out, char32_t r);

}  // namespace korvel::utf8
