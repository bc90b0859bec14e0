// The searchOperations meta-tool: a category overview, one category's
// operations, or the operations whose name or documentation contains a
// keyword, without loading any schema.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "catalog/operation_index.h"
#include "mcp/tool.h"
#include "metatools/meta_tool.h"
#include "metatools/options.h"
#include "specloader/tool_spec.h"

namespace korvel::metatools {

// The table's row: the definition, whose description names the calling
// tools offered, and the handler, whose hint names them too.
MetaTool SearchOperationsRow(CallTools calls);

// A category listing shows this many operations a page, in name order.
inline constexpr size_t kSearchCap = 80;
// A query answer shows this many operations a page, best first.
inline constexpr size_t kQueryPageSize = 20;

// Answers a searchOperations call against index; args is the request's
// "arguments" (anything that is not an object counts as empty): the overview,
// one category's operations in name order, or the operations that match a
// query, ranked (see search/search_index.h), a page at a time ("page", from 1).
// An empty index is told as not reachable, or, when read_from names where
// its description was read, as "The API description lists no operations
// (read from %s)." Never an error result.
mcp::ToolResult Search(const catalog::OperationIndex& index, const boost::json::value& args,
                       std::string_view read_from = {});

// The category overview: operation and category counts, then one line per
// category with its size.
std::string Overview(const catalog::OperationIndex& index);

// Whether spec is filed under category, compared with Unicode case folding;
// an operation without tags belongs to "other".
bool HasTag(std::string_view category, const specloader::ToolSpec& spec);

}  // namespace korvel::metatools
