// The tools/list paging cursor: the standard Base64 form (RFC 4648 alphabet,
// with '=' padding) of the last tool name the client has already seen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::mcp {

// The cursor that continues a listing after the tool named last_name.
std::string EncodeCursor(std::string_view last_name);

// The tool name a cursor stands for. Returns nullopt when cursor is not
// standard padded Base64 (wrong length, a character outside the alphabet, or
// misplaced padding).
std::optional<std::string> DecodeCursor(std::string_view cursor);

}  // namespace korvel::mcp
