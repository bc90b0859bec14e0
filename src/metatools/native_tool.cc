/*
 * Builds the native MCP tool for one catalogue operation, along with the send step it shares with
 * the calling meta-tools. NativeSchema turns the stored input schema into what the client lists.
 * NativeTool wraps that schema in a handler, which maps aliases back to real names, applies the
 * confirmation gate and goes through CoerceAndDispatch. That function coerces the arguments to the
 * operation's schema, fills in the paging arguments and hands the request to the dispatcher.
 */
#include "metatools/native_tool.h"

#include <utility>

#include "metatools/annotations.h"
#include "metatools/args.h"
#include "metatools/coerce.h"
#include "metatools/confirm.h"
#include "results/next_page.h"
#include "specloader/inline_refs.h"
#include "specloader/portable_schema.h"
#include "util/json_text.h"
#include "util/log.h"

namespace korvel::metatools {

using catalog::Operation;

namespace bj = boost::json;

namespace {

// Renames the top-level arguments that have aliases, in "properties" and
// in "required".
void OfferAliases(bj::object& schema, const std::vector<catalog::ArgumentAlias>& aliases) {
  // Either member may be missing or of another type; it is then skipped, never created.
  bj::value* props = schema.if_contains("properties");
  bj::value* required = schema.if_contains("required");
  for (const catalog::ArgumentAlias& a : aliases) {
    if (bj::object* p = props ? props->if_object() : nullptr; p && p->contains(a.name)) {
      // Moved out before erase so the value survives; an alias that already names a property is
      // overwritten by it.
      bj::value moved = std::move(p->at(a.name));
      p->erase(a.name);
      (*p)[a.alias] = std::move(moved);
    }
    if (bj::array* names = required ? required->if_array() : nullptr) {
      for (bj::value& n : *names) {
        // Example: alias {name "id", alias "user_id"} turns required ["id","x"] into
        // ["user_id","x"].
        if (n.is_string() && n.get_string() == a.name) n = a.alias;
      }
    }
  }
}

}  // namespace

std::string NativeSchema(const Operation& op, bool inline_refs) {
  std::string text = op.spec.input_schema.Text();
  if (inline_refs) {
    if (auto inlined = specloader::InlineReferences(text)) {
      text = std::move(*inlined);
    } else {
      // A failed inline is only logged, and the stored text with its references is kept, so the
      // tool is still offered.
      Log("tool " + op.tool_name + ": " + inlined.error().message());
    }
  }
  auto parsed = korvel::json::Parse(text);
  if (!parsed) {
    Log("tool " + op.tool_name + ": " + parsed.error().message());
    return text;
  }
  // This copy shows whether portability or aliases changed anything; if nothing changed, the
  // stored text comes back with its own member order and spacing.
  const bj::value stored = *parsed;
  specloader::MakePortable(*parsed);
  if (bj::object* root = parsed->if_object()) OfferAliases(*root, op.argument_aliases);
  if (*parsed == stored) return text;
  auto written = korvel::json::Write(*parsed);
  return written ? std::move(*written) : text;
}

mcp::ServerTool NativeTool(std::shared_ptr<const Operation> op,
                           std::shared_ptr<const dispatcher::Dispatcher> disp, bool inline_refs,
                           ConfirmCalls confirm) {
  // The handler keeps this operation, not an index lookup: the operation
  // is immutable, so the tool behaves the same whatever is published later,
  // until the next refresh replaces the tool.
  mcp::Tool tool{op->tool_name, op->spec.description, NativeSchema(*op, inline_refs),
                 NativeTitle(*op), NativeAnnotations(*op)};
  auto handler = [disp = std::move(disp), op, confirm](const Context& ctx,
                                                       const mcp::CallRequest& req) {
    // Arguments go back to the operation's real names first, since the schema and the dispatcher
    // know only those.
    return CoerceAndDispatch(
        *disp, ctx, req.credentials, *op,
        catalog::RealArgumentNames(AsObject(req.arguments), op->argument_aliases), {},
        ConfirmGate(confirm, *op, ctx, req));
  };
  return {std::move(tool), std::move(handler)};
}

std::vector<std::string> PagingOf(const Operation& op) {
  std::vector<std::string> names;
  // The candidates are the schema's top-level property names; results::PagingArguments decides
  // which of them page.
  for (const auto& [name, node] : op.schema.properties) names.push_back(name);
  return results::PagingArguments(names);
}

mcp::ToolResult CoerceAndDispatch(const dispatcher::Dispatcher& disp, const Context& ctx,
                                  const CallerCredentials& caller, const Operation& op,
                                  bj::object args, results::ResultShape shape,
                                  const dispatcher::SendGate& gate) {
  // Coercion happens before dispatch so the request carries values typed as the schema says; any
  // paging the caller put in shape is replaced.
  args = Coerce(std::move(args), op.schema);
  const specloader::ToolSpec& spec = op.spec;
  shape.paging = PagingOf(op);
  return disp.Dispatch(ctx, spec.method, spec.path, args, spec.params, spec.body, std::move(shape),
                       caller, spec.name, gate);
}

}  // namespace korvel::metatools
