// Selection rules of the loadToolset and unloadToolset meta-tools, which
// promote operations to native MCP tools and remove them again.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "facade/registry.h"

namespace korvel::facade {

struct Selection {
  std::vector<std::string> names;       // selected operations, in order, each once
  std::vector<std::string> unresolved;  // "category:NAME" or an unknown name, in order
};

// Reads a list parameter of args: the non-empty strings of a list, a
// non-empty string as a one-entry list, anything else as empty. Texts are
// kept as given (no trimming, no case folding).
std::vector<std::string> ListParam(const boost::json::value& args, std::string_view name);

// Resolves "categories" (exact category names) and then "operations"
// (exact operation names) of args against reg.
Selection ResolveSelection(const Registry& reg, const boost::json::value& args);

}  // namespace korvel::facade
