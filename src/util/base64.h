// Standard Base64 (RFC 4648 alphabet, '=' padding): tools/list cursors and
// the bytes of images and files in tool results.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::base64 {

// bytes in standard padded Base64.
std::string Encode(std::string_view bytes);

// The bytes text stands for. Returns nullopt when text is not standard padded
// Base64 (wrong length, a character outside the alphabet, or misplaced
// padding).
std::optional<std::string> Decode(std::string_view text);

}  // namespace korvel::base64
