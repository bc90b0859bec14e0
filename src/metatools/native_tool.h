// An operation as a native tool of its own (loaded by loadToolset or pinned
// by KORVEL_TOOLS), and the coerce-and-dispatch step that native tools and
// the calling meta-tools share.
#pragma once

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "catalog/operation_index.h"
#include "dispatcher/dispatcher.h"
#include "mcp/tool.h"
#include "metatools/options.h"
#include "results/render.h"
#include "util/context.h"

namespace korvel::metatools {

// op's input schema as its native tool lists it: references inlined when
// inline_refs (as stored when they cannot be), made portable (see
// portable_schema.h), and each argument with an alias offered under it. The
// stored text itself when that changes nothing.
std::string NativeSchema(const catalog::Operation& op, bool inline_refs);

// The native tool for op, named op->tool_name, with op's description, its
// NativeSchema, a title and the hints of its effects. Its handler keeps op
// and disp, so the tool behaves the same whatever is published later; it
// takes each argument by its alias or its own name, and asks the person
// first when confirm says so.
mcp::ServerTool NativeTool(std::shared_ptr<const catalog::Operation> op,
                           std::shared_ptr<const dispatcher::Dispatcher> disp, bool inline_refs,
                           ConfirmCalls confirm = ConfirmCalls::kNone);

// The arguments of op that page through its results, ascending.
std::vector<std::string> PagingOf(const catalog::Operation& op);

// Coerces args to op's input schema and sends op's request through disp,
// with the credentials the caller forwarded, and renders the answer as
// shape asks (its paging filled in here). Checks nothing else (not even the
// required arguments); every failure is an error result as Dispatch renders
// it. gate, when given, may stop the request before it is sent.
mcp::ToolResult CoerceAndDispatch(const dispatcher::Dispatcher& disp, const Context& ctx,
                                  const CallerCredentials& caller, const catalog::Operation& op,
                                  boost::json::object args, results::ResultShape shape = {},
                                  const dispatcher::SendGate& gate = nullptr);

}  // namespace korvel::metatools
