// JSON text helpers shared by every subsystem: parsing with our limits,
// writing compact JSON in the system's canonical forms, compacting and
// re-indenting JSON text without re-encoding its tokens.
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace korvel::json {

// Parses one JSON value (white space around it allowed). Nesting is limited to
// kMaxDepth levels; invalid UTF-8 inside strings is accepted (and written back
// as U+FFFD by the writers below), and so is the escape of a lone surrogate
// (read as U+FFFD). Fails with the parser's message.
inline constexpr std::size_t kMaxDepth = 1000;
Result<boost::json::value> Parse(std::string_view text);

// text with every \u escape of a lone surrogate replaced by \ufffd, which
// the parser accepts; a high surrogate escape directly followed by a low one
// is a pair and stays. Other bytes are copied unchanged.
std::string ReplaceLoneSurrogates(std::string_view text);

struct WriteOptions {
  // Object members in ascending byte order of their names, at every depth.
  bool sort_keys = true;
  // <, > and & as \u003c, \u003e and \u0026.
  bool escape_html = true;
};

// Writes compact JSON (no white space between tokens). Strings: " and \ get a
// backslash; \b \t \n \f \r; other controls as \u00xx (lower-case hex);
// U+2028/U+2029 as \u2028/\u2029; invalid UTF-8 bytes as \ufffd. Integers in
// decimal, doubles in the ECMAScript number-to-text form. Fails on NaN and
// infinities with "json: unsupported value: NaN" (or +Inf, -Inf).
Result<std::string> Write(const boost::json::value& v, WriteOptions opts = {});

// Appends one JSON string literal of s (quotes included) with the escaping of
// Write.
void AppendQuoted(std::string& out, std::string_view s, bool escape_html = true);

// The ECMAScript Number::toString form of a finite double: shortest digits
// that read back exactly; plain notation for 1e-6 <= |d| < 1e21 (3, 0.5,
// 1000000), exponent notation outside it (1e+21, 1.5e-7). -0 is "0".
std::string FormatNumber(double d);

// Removes white space between the tokens of JSON text, keeping every token's
// bytes and the member order. Returns nullopt when text is not one valid JSON
// value.
std::optional<std::string> Compact(std::string_view text);

// Re-indents JSON text: each array element and object member on its own line,
// two spaces per level, one space after ':', empty containers as {} and [].
// Tokens are copied byte for byte. Leading white space is dropped, white space
// after the value is kept. Text that is not one valid JSON value is returned
// unchanged, and so is text nested more than kMaxDepth levels deep, whose
// indentation would grow with the square of its depth.
std::string Pretty(std::string_view text);

}  // namespace korvel::json
