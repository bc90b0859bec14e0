// The id of a JSON-RPC message as its sender spelled it. A number id is
// echoed in the answer exactly as sent: read into a number it could lose
// digits (99999999999999999999) or its spelling (1e3, 1.50, -0).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::mcp {

// The text of the number that is the top-level object's "id" member in line
// (the last one when the member repeats). Returns nullopt when line is not
// one JSON object or its id is not a number.
std::optional<std::string> RawNumberId(std::string_view line);

}  // namespace korvel::mcp
