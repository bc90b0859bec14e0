// The MCP methods' parameters and results as the server reads and writes
// them: the initialize result, the tools/list cursor, and the
// tools/call request and result.
#pragma once

#include <boost/json.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "mcp/jsonrpc.h"
#include "mcp/revision.h"
#include "mcp/tool.h"

namespace korvel::mcp {

// The initialize result: protocolVersion (the negotiated revision's name),
// the tools capability with listChanged, serverInfo. No other capability and
// no instructions.
std::string InitializeResult(std::string_view name, std::string_view version,
                             const Revision& revision);

// The tool name after which tools/list continues: "" without a cursor.
// Fails with -32602 when the cursor is not a string or not standard Base64.
std::expected<std::string, RpcError> ListCursor(const boost::json::value& params);

// The tools/call request in params. A missing name reads as ""; missing
// arguments as null. Fails with -32602 when params is not an object or the
// name is not a string.
std::expected<CallRequest, RpcError> ParseCallParams(const boost::json::value& params);

// The -32602 answer to a tools/call of a tool that is not registered.
RpcError UnknownToolError(std::string_view name);

// The tools/call result: {"content":[{"type":"text","text":...},...]} plus
// "isError":true when the error flag is set. Images are {"type":"image",
// "data","mimeType"}; files {"type":"resource","resource":{"uri","mimeType",
// "blob"}}, left out unless embed_files (clients before 2025-06-18).
std::string CallResult(const ToolResult& result, bool embed_files = true);

}  // namespace korvel::mcp
