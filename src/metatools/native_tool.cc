#include "metatools/native_tool.h"

#include <utility>

#include "metatools/annotations.h"
#include "metatools/args.h"
#include "metatools/coerce.h"
#include "results/next_page.h"
#include "specloader/inline_refs.h"
#include "util/log.h"

namespace korvel::metatools {

using catalog::Operation;

namespace bj = boost::json;

mcp::ServerTool NativeTool(std::shared_ptr<const Operation> op,
                           std::shared_ptr<const dispatcher::Dispatcher> disp, bool inline_refs) {
  // The handler keeps this operation, not an index lookup: the operation
  // is immutable, so the tool behaves the same whatever is published later,
  // until the next refresh replaces the tool.
  std::string schema = op->spec.input_schema.Text();
  if (inline_refs) {
    if (auto inlined = specloader::InlineReferences(schema)) {
      schema = std::move(*inlined);
    } else {
      Log("tool " + op->tool_name + ": " + inlined.error().message());
    }
  }
  mcp::Tool tool{op->tool_name, op->spec.description, std::move(schema), NativeTitle(*op),
                 NativeAnnotations(*op)};
  auto handler = [disp = std::move(disp), op](const Context& ctx, const mcp::CallRequest& req) {
    return CoerceAndDispatch(*disp, ctx, req.credentials, *op, AsObject(req.arguments));
  };
  return {std::move(tool), std::move(handler)};
}

std::vector<std::string> PagingOf(const Operation& op) {
  std::vector<std::string> names;
  for (const auto& [name, node] : op.schema.properties) names.push_back(name);
  return results::PagingArguments(names);
}

mcp::ToolResult CoerceAndDispatch(const dispatcher::Dispatcher& disp, const Context& ctx,
                                  const CallerCredentials& caller, const Operation& op,
                                  bj::object args, results::ResultShape shape) {
  args = Coerce(std::move(args), op.schema);
  const specloader::ToolSpec& spec = op.spec;
  shape.paging = PagingOf(op);
  return disp.Dispatch(ctx, spec.method, spec.path, args, spec.params, spec.body, std::move(shape),
                       caller);
}

}  // namespace korvel::metatools
