#include "metatools/call.h"

#include "metatools/annotations.h"
#include "metatools/args.h"
#include "metatools/coerce.h"
#include "metatools/describe.h"
#include "metatools/facade.h"
#include "results/next_page.h"
#include "util/text.h"

namespace korvel::metatools {

using catalog::Operation;
using catalog::OperationIndex;

namespace bj = boost::json;

std::vector<std::string> MissingRequired(const bj::object& args, const Operation& op) {
  std::vector<std::string> missing;
  for (const std::string& name : op.schema.required) {
    if (!args.contains(name)) missing.push_back(name);
  }
  return missing;
}

std::string FailureHelp(int count, const std::string& name, const Operation& op) {
  if (count <= 1) {
    std::string quoted = text::Quote(name);
    return "\n\nHint: call describeOperation(" + quoted + ") to see the arguments, or " +
           "describeOperation(" + quoted + ", \"full\") for the full schema.";
  }
  if (count == 2) return "\n\n--- arguments ---\n" + Signature(op);
  return "\n\n--- full schema ---\n" + Full(op);
}

std::vector<std::string> PagingOf(const Operation& op) {
  std::vector<std::string> names;
  for (const auto& [name, node] : op.schema.properties) names.push_back(name);
  return results::PagingArguments(names);
}

std::vector<std::string> FieldsArg(const bj::value& args) {
  std::vector<std::string> out;
  for (const std::string& entry : ListArg(args, "fields")) {
    for (std::string_view path : text::Split(entry, ",")) {
      path = text::TrimSpace(path);
      if (!path.empty()) out.emplace_back(path);
    }
  }
  return out;
}

mcp::ToolResult CoerceAndDispatch(const dispatcher::Dispatcher& disp, const Context& ctx,
                                  const CallerCredentials& caller, const Operation& op,
                                  bj::object args, results::ResultShape shape) {
  args = Coerce(std::move(args), op.schema);
  const specloader::ToolSpec& spec = op.spec;
  shape.paging = PagingOf(op);
  return disp.Dispatch(ctx, spec.method, spec.path, args, spec.path_params, spec.query_params,
                       spec.body, std::move(shape), caller);
}

namespace {

// The one-line refusal of an operation that the tool does not run, naming
// the tool that does; empty when the tool runs it.
std::string WrongKind(const Operation& op, std::optional<bool> reads_only) {
  if (!reads_only || *reads_only == IsReadMethod(op.spec.method)) return "";
  std::string head = op.spec.name + " is a " + op.spec.method + " operation: ";
  if (*reads_only) {
    return head + kReadOperation + " runs only GET, HEAD and OPTIONS operations. Call it with " +
           kWriteOperation + ".";
  }
  return head + kWriteOperation + " runs only operations that may change data. Call it with " +
         kReadOperation + ".";
}

}  // namespace

mcp::ToolResult Facade::HandleCall(const Context& ctx, const mcp::CallRequest& req) {
  return RunOperation(ctx, req, kCallOperation, std::nullopt);
}

mcp::ToolResult Facade::HandleRead(const Context& ctx, const mcp::CallRequest& req) {
  return RunOperation(ctx, req, kReadOperation, true);
}

mcp::ToolResult Facade::HandleWrite(const Context& ctx, const mcp::CallRequest& req) {
  return RunOperation(ctx, req, kWriteOperation, false);
}

mcp::ToolResult Facade::RunOperation(const Context& ctx, const mcp::CallRequest& req,
                                     std::string_view tool, std::optional<bool> reads_only) {
  std::shared_ptr<const OperationIndex> index = operation_index();
  std::string_view given = text::TrimSpace(StringArg(req.arguments, "name"));
  const Operation* op = index->FindByNameOrAlias(given);
  if (op == nullptr) return mcp::ToolResult::Error(UnknownOp(*index, given, tool));
  if (std::string refusal = WrongKind(*op, reads_only); !refusal.empty()) {
    return mcp::ToolResult::Error(std::move(refusal));
  }
  // Called by its alias or its name, an operation shares one count and its
  // help names it by its name.
  const std::string& name = op->spec.name;

  // Coercion changes values only, never which names are present, so the
  // check may look at the arguments as given.
  bj::object args = ObjectArg(req.arguments, "arguments");
  if (std::vector<std::string> missing = MissingRequired(args, *op); !missing.empty()) {
    return CountFailure(name, "missing required argument(s): " + text::Join(missing, ", "), *op);
  }
  mcp::ToolResult result =
      CoerceAndDispatch(*disp_, ctx, req.credentials, *op, std::move(args),
                        {.fields = FieldsArg(req.arguments), .takes_fields = true});
  if (!result.is_error) {
    Succeed(name);
    return result;
  }
  // The help goes after the error's own text, before its note: it is never
  // cut, and the note stays the last item.
  mcp::ToolResult failed = CountFailure(name, std::move(result.text), *op);
  failed.more = std::move(result.more);
  return failed;
}

mcp::ToolResult Facade::CountFailure(const std::string& name, std::string text,
                                     const Operation& op) {
  int count;
  {
    std::lock_guard lock(mu_);
    count = ++fails_[name];
  }
  // The help can be long (the full schema); it is rendered outside the lock.
  return mcp::ToolResult::Error(std::move(text) + FailureHelp(count, name, op));
}

void Facade::Succeed(const std::string& name) {
  std::lock_guard lock(mu_);
  fails_.erase(name);
}

}  // namespace korvel::metatools
