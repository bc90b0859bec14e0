/*
 * Converts between a tools/list cursor and the last tool name using plain Base64, and does nothing
 * more.
 */
#include "mcp/cursor.h"

#include "util/base64.h"

namespace korvel::mcp {

std::string EncodeCursor(std::string_view last_name) { return base64::Encode(last_name); }

std::optional<std::string> DecodeCursor(std::string_view cursor) { return base64::Decode(cursor); }

}  // namespace korvel::mcp
