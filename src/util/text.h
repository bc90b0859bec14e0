// Unicode-aware text routines on UTF-8: white-space trimming, lower-casing,
// case-insensitive comparison, %q-style quoting, and UTF-8 repair.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel::text {

// True for the code points with the Unicode White_Space property.
bool IsSpace(char32_t c);

// Removes leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

// Unicode simple lower-casing of every code point; invalid bytes are kept.
std::string ToLower(std::string_view s);

// s with the ASCII letters A-Z lower-cased and every other byte kept: for
// the names of protocols (URL schemes, media types, authentication
// schemes), whose letter case rules are ASCII's.
std::string AsciiLower(std::string_view s);

// Unicode simple lower-casing of one code point.
char32_t LowerRune(char32_t r);

// Whether a code point is a letter or a digit in Unicode (not punctuation,
// symbols or white space).
bool IsLetterOrDigit(char32_t r);

// Whether a and b are equal under Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

// Whether s is an RFC 9110 token, as methods and header field names must
// be: one or more of A-Z a-z 0-9 and !#$%&'*+-.^_`|~. Anything else could
// smuggle text into a request line or a header block.
bool IsHttpToken(std::string_view s);

// s between double quotes, with \" and \\ escaped, \a \b \f \n \r \t \v for
// those controls, other non-printable code points as \xNN, \uNNNN or
// \UNNNNNNNN, and invalid UTF-8 bytes as \xNN.
std::string Quote(std::string_view s);

// s between double quotes as it is, nothing escaped: for names that a
// message repeats as they were given.
std::string InQuotes(std::string_view s);

// s with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

// How much of a text from the agent an error message repeats.
inline constexpr size_t kMaxEchoCodePoints = 200;

// s cut after its first max_code_points code points, followed by "\u2026"
// (U+2026), when it is longer; otherwise s unchanged. A UTF-8 sequence is
// never split; an invalid byte counts as one code point.
std::string Clip(std::string_view s, size_t max_code_points = kMaxEchoCodePoints);

// bytes as lowercase hex digits, two per byte.
std::string Hex(std::string_view bytes);

// Joins parts with sep.
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Writes "***" over every occurrence of secret in text, blanks around the
// secret aside; a blank secret masks nothing.
void MaskSecret(std::string& text, std::string_view secret);
// MaskSecret for a header field's credential in each form it may take in a
// text: the value as given; when it names an authentication scheme
// ("Basic dXNlcjpwdw==", "Bearer t0k"), what follows the scheme too; and for
// Basic, also the decoded "user:password" and the password alone.
void MaskCredential(std::string& text, std::string_view value);

// The parts of s between occurrences of sep (not empty), empty parts
// included: "a,,b" gives "a", "", "b"; "" gives one empty part. The parts
// view s.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);

}  // namespace korvel::text
