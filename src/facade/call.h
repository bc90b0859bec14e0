// Pieces of the callOperation meta-tool that need no facade state: the
// required-argument check and the help that a failed call carries, which
// grows with the number of consecutive failures of the operation.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "facade/registry.h"

namespace korvel::facade {

// The required argument names (in schema order, repeats kept) that args
// lacks. A member whose value is null counts as present.
std::vector<std::string> MissingRequired(const boost::json::object& args, const Operation& op);

// The help appended to the text of a failed call of op (named name) when it
// is the count-th consecutive failure: a hint to describe the operation
// (1), its signature (2), or its full schema (3 and later).
std::string FailureHelp(int count, const std::string& name, const Operation& op);

}  // namespace korvel::facade
