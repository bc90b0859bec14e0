// The meta-tool table: one row per meta-tool, holding its definition as the
// client sees it (name, description, constant input schema) and the Facade
// method that answers it. Adding a meta-tool is one row here and one file
// with its handler.
#pragma once

#include <span>
#include <string_view>

#include "mcp/tool.h"
#include "util/context.h"

namespace korvel::metatools {

class Facade;

inline constexpr const char* kSearchOperations = "searchOperations";
inline constexpr const char* kDescribeOperation = "describeOperation";
inline constexpr const char* kCallOperation = "callOperation";
inline constexpr const char* kLoadToolset = "loadToolset";
inline constexpr const char* kUnloadToolset = "unloadToolset";
// KORVEL_CALL_TOOLS=split offers these two in place of callOperation.
inline constexpr const char* kReadOperation = "readOperation";
inline constexpr const char* kWriteOperation = "writeOperation";
// No native tool may take one of these names, or it would replace that
// meta-tool in the client's list.
inline constexpr std::string_view kMetaToolNames[] = {
    kSearchOperations, kDescribeOperation, kCallOperation, kLoadToolset,
    kUnloadToolset,    kReadOperation,     kWriteOperation};

// Answers one call of a meta-tool. Never returns an error result for a
// malformed request: the text tells the agent what to send instead.
using MetaToolHandler = mcp::ToolResult (Facade::*)(const Context& ctx,
                                                    const mcp::CallRequest& req);

// Which calling tools a server offers: callOperation alone, or readOperation
// and writeOperation (KORVEL_CALL_TOOLS=split).
enum class CallTools { kSingle, kSplit };

struct MetaTool {
  mcp::Tool definition;  // input schema: compact JSON, members in the client's order
  MetaToolHandler handle;
  // Whether a call may send a request to the upstream (mcp::ServerTool).
  bool reaches_upstream;
  // Whether a call changes the tool list (mcp::ServerTool).
  bool changes_tool_list = false;
};

// The rows in catalogue order: searchOperations, describeOperation, then
// callOperation, or readOperation and writeOperation, then loadToolset and
// unloadToolset. Built once; lives for the process.
std::span<const MetaTool> MetaTools(CallTools calls = CallTools::kSingle);

}  // namespace korvel::metatools
