// Turning the upstream's answer into the tool result the agent reads: the
// body (pretty-printed when it is JSON) on success, the upstream's error body
// or the raw body with the error flag otherwise. Rendering cannot fail.
#pragma once

#include <string>
#include <string_view>

#include "http/http_client.h"
#include "mcp/tool.h"

namespace korvel::dispatcher {

// For a 2xx response: "OK (<status text>)" when the body is empty or only
// white space; the body re-indented when the Content-Type names JSON; else
// the body byte for byte. The error flag is clear.
mcp::ToolResult SuccessResult(const http::HttpResponse& resp);

// For any other status: "[code] message" (followed by " — suggestion" when
// there is one) when the body is the upstream's error object with a
// non-empty code; else "api error: <status text> — <body>". Error flag set.
mcp::ToolResult ApiErrorResult(const http::HttpResponse& resp);

// Whether a Content-Type value, lower-cased, contains "json".
bool IsJSON(std::string_view content_type);

// body re-indented with two spaces per level, tokens copied byte for byte;
// body unchanged when it is not one valid JSON value.
std::string PrettyJSON(std::string_view body);

}  // namespace korvel::dispatcher
