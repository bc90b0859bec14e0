// The calling meta-tools: callOperation, which runs any operation by name,
// or in its place readOperation and writeOperation, which run the operations
// of their kind. Also the pieces of a call that the tests check alone: the
// required-argument check, the help that a failed call carries (it grows
// with the number of consecutive failures of the operation), and "fields".
#pragma once

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "catalog/operation_index.h"
#include "metatools/meta_tool.h"
#include "metatools/options.h"

namespace korvel::metatools {

// The table's rows: callOperation, offered alone, and readOperation and
// writeOperation, offered together in its place.
MetaTool CallOperationRow(CallTools calls);
MetaTool ReadOperationRow(CallTools calls);
MetaTool WriteOperationRow(CallTools calls);

// The required argument names (in schema order, repeats kept) that args
// lacks. A member whose value is null counts as present.
std::vector<std::string> MissingRequired(const boost::json::object& args,
                                         const catalog::Operation& op);

// The help appended to the text of a failed call of op (named name) when it
// is the count-th consecutive failure: a hint to describe the operation
// (1), its signature (2), or its full schema (3 and later).
std::string FailureHelp(int count, const std::string& name, const catalog::Operation& op);

// The dotted field paths of a calling tool's "fields": a list of strings or
// one string, each split at commas and trimmed; empty paths are dropped.
std::vector<std::string> FieldsArg(const boost::json::value& args);

}  // namespace korvel::metatools
