// Pieces of the callOperation meta-tool that need no facade state: the
// required-argument check, the help that a failed call carries (it grows
// with the number of consecutive failures of the operation), and the
// coerce-and-dispatch step that native tools share.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "catalog/operation_index.h"
#include "dispatcher/dispatcher.h"
#include "mcp/tool.h"
#include "results/render.h"
#include "util/context.h"

namespace korvel::metatools {

// The required argument names (in schema order, repeats kept) that args
// lacks. A member whose value is null counts as present.
std::vector<std::string> MissingRequired(const boost::json::object& args,
                                         const catalog::Operation& op);

// The help appended to the text of a failed call of op (named name) when it
// is the count-th consecutive failure: a hint to describe the operation
// (1), its signature (2), or its full schema (3 and later).
std::string FailureHelp(int count, const std::string& name, const catalog::Operation& op);

// The arguments of op that page through its results, ascending.
std::vector<std::string> PagingOf(const catalog::Operation& op);

// The dotted field paths of callOperation's "fields": a list of strings or
// one string, each split at commas and trimmed; empty paths are dropped.
std::vector<std::string> FieldsArg(const boost::json::value& args);

// Coerces args to op's input schema and sends op's request through disp,
// with the credentials the caller forwarded, and renders the answer as
// shape asks (its paging filled in here).
// Checks nothing else (not even the required arguments); every failure is
// an error result as Dispatch renders it.
mcp::ToolResult CoerceAndDispatch(const dispatcher::Dispatcher& disp, const Context& ctx,
                                  const CallerCredentials& caller, const catalog::Operation& op,
                                  boost::json::object args, results::ResultShape shape = {});

}  // namespace korvel::metatools
