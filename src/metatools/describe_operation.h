// The describeOperation meta-tool: one operation's arguments as a compact
// typed signature, or its full schema with example arguments.
#pragma once

#include <boost/json.hpp>

#include "catalog/operation_index.h"
#include "mcp/tool.h"
#include "metatools/meta_tool.h"
#include "metatools/options.h"

namespace korvel::metatools {

// The table's row; its definition is the same whichever calling tools are
// offered.
MetaTool DescribeOperationRow(CallTools calls);

// Answers a describeOperation call against index: the signature, or the full
// text when "detail" is exactly "full". "name" may be an operation's name or
// its alias; an unknown name gives UnknownOp's text as an error result.
mcp::ToolResult Describe(const catalog::OperationIndex& index, const boost::json::value& args);

}  // namespace korvel::metatools
