// Selection rules of the loadToolset and unloadToolset meta-tools, which
// promote operations to native MCP tools and remove them again.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "catalog/operation_index.h"

namespace korvel::metatools {

struct Selection {
  std::vector<std::string> names;       // selected operations, in order, each once
  std::vector<std::string> unresolved;  // "category:NAME" or an unknown name, in order
};

// Resolves "categories" (exact category names) and then "operations"
// (exact operation names) of args against index.
Selection ResolveSelection(const catalog::OperationIndex& index, const boost::json::value& args);

}  // namespace korvel::metatools
