// Texts taken from the document: repaired to valid UTF-8 and trimmed, with
// fast paths for the common case (ASCII, or already valid) so that a large
// document's descriptions are scanned once instead of decoded code point by
// code point.
#pragma once

#include <string>
#include <string_view>

namespace korvel::specloader {

// s with every byte that is not part of valid UTF-8 replaced by U+FFFD; the
// same result as text::ToValidUTF8.
std::string ValidUTF8(std::string_view s);

// s without leading and trailing Unicode white space; the same result as
// text::TrimSpace.
std::string_view TrimText(std::string_view s);

}  // namespace korvel::specloader
