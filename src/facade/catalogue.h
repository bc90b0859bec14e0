// The five meta-tools as the client sees them: names, descriptions and the
// constant input schemas, in catalogue order. Handlers are bound by Facade.
#pragma once

#include <array>

#include "mcp/tool.h"

namespace korvel::facade {

inline constexpr const char* kSearchOperations = "searchOperations";
inline constexpr const char* kDescribeOperation = "describeOperation";
inline constexpr const char* kCallOperation = "callOperation";
inline constexpr const char* kLoadToolset = "loadToolset";
inline constexpr const char* kUnloadToolset = "unloadToolset";

// The definitions of the five meta-tools, in the order searchOperations,
// describeOperation, callOperation, loadToolset, unloadToolset. Each input
// schema is compact JSON with its members in the order the client sees.
const std::array<mcp::Tool, 5>& MetaToolDefinitions();

}  // namespace korvel::facade
