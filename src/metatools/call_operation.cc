#include "metatools/call_operation.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "metatools/annotations.h"
#include "metatools/args.h"
#include "metatools/confirm.h"
#include "metatools/describe.h"
#include "metatools/facade.h"
#include "metatools/failure_counts.h"
#include "metatools/native_tool.h"
#include "results/fields.h"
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

namespace {

constexpr const char* kCallOperation = "callOperation";
constexpr const char* kReadOperation = "readOperation";
constexpr const char* kWriteOperation = "writeOperation";

// What the calling tools share: the rest of the description and the schema.
constexpr const char* kCallDetails =
    "Put the operation's parameters in \"arguments\" "
    "(path, query, and body fields together, by name). Argument types are coerced to the "
    "operation's schema. If a call fails, the error includes progressively more help; you "
    "can also call describeOperation for the full schema. Large results are shortened and "
    "end with a note on what was left out and how to page; give \"fields\" (dotted "
    "paths such as owner.login) to get only the fields you need.";

std::string CallSchema() {
  return std::string(R"j({"type":"object","required":["name"],"properties":{)j") +
         std::string(kNameProperty) +
         R"j(,"arguments":{"type":"object","description":"the operation's parameters, by )j"
         R"j(name","additionalProperties":true},"fields":{"type":"array","items":{"type":)j"
         R"j("string"},"description":"keep only these fields of the result, as dotted )j"
         R"j(paths (name, owner.login); when the result is a list, or an object wrapping )j"
         R"j(one (items, data, ...), they apply to each item"}}})j";
}

// callOperation runs any method, so the host must take it as one that may
// destroy.
mcp::Tool CallTool() {
  return {kCallOperation,
          std::string("Run a korvel operation by name. ") + kCallDetails,
          CallSchema(),
          "Call an operation",
          {.read_only = false, .destructive = true, .open_world = true}};
}

mcp::Tool ReadTool(CallTools calls) {
  // Alone, it runs every operation offered, which all read (those the
  // operator named included, whatever their method).
  return {kReadOperation,
          std::string(calls == CallTools::kSplitReads
                          ? "Run a korvel operation by name; every operation offered only reads. "
                          : "Run a korvel operation that only reads (GET) by name; "
                            "use writeOperation for the others. ") +
              kCallDetails,
          CallSchema(),
          "Call a read operation",
          {.read_only = true, .idempotent = true, .open_world = true}};
}

mcp::Tool WriteTool() {
  return {kWriteOperation,
          std::string("Run a korvel operation that may change data (POST, PUT, PATCH, DELETE) by "
                      "name; use readOperation for GET. ") +
              kCallDetails,
          CallSchema(),
          "Call a write operation",
          {.read_only = false, .destructive = true, .open_world = true}};
}

// The one-line refusal of an operation that the tool does not run, naming
// the tool that does; empty when the tool runs it.
std::string WrongKind(const Operation& op, std::optional<bool> reads_only) {
  if (!reads_only || *reads_only == IsReadMethod(op.spec.method)) return "";
  std::string head = op.spec.name + " is a " + op.spec.method + " operation: ";
  if (*reads_only) {
    return head + kReadOperation + " runs only GET operations. Call it with " + kWriteOperation +
           ".";
  }
  return head + kWriteOperation + " runs only operations that may change data. Call it with " +
         kReadOperation + ".";
}

// A failed call of op, named name: text and the help that the new count of
// its consecutive failures selects.
mcp::ToolResult CountFailure(FailureCounts& failures, const std::string& name, std::string text,
                             const Operation& op) {
  int count = failures.Add(name);
  return mcp::ToolResult::Error(std::move(text) + FailureHelp(count, name, op));
}

// callOperation, readOperation or writeOperation (tool), which runs the
// methods that reads_only selects (any when nullopt).
mcp::ToolResult RunOperation(Facade& facade, const Context& ctx, const mcp::CallRequest& req,
                             std::string_view tool, std::optional<bool> reads_only) {
  std::shared_ptr<const OperationIndex> index = facade.operation_index();
  std::string_view given = text::TrimSpace(StringArg(req.arguments, "name"));
  const Operation* op = index->FindByNameOrAlias(given);
  if (op == nullptr) return mcp::ToolResult::Error(UnknownOp(*index, given, tool));
  if (std::string refusal = WrongKind(*op, reads_only); !refusal.empty()) {
    return mcp::ToolResult::Error(std::move(refusal));
  }
  std::vector<std::string> fields = FieldsArg(req.arguments);
  if (std::string refusal = results::FieldsRefusal(fields); !refusal.empty()) {
    return mcp::ToolResult::Error(std::move(refusal));
  }
  // Called by its alias or its name, an operation shares one count and its
  // help names it by its name.
  const std::string& name = op->spec.name;

  // Coercion changes values only, never which names are present, so the
  // check may look at the arguments as given, by their own names.
  bj::object args =
      catalog::RealArgumentNames(ObjectArg(req.arguments, "arguments"), op->argument_aliases);
  if (std::vector<std::string> missing = MissingRequired(args, *op); !missing.empty()) {
    return CountFailure(facade.failures(), name,
                        "missing required argument(s): " + text::Join(missing, ", "), *op);
  }
  // A call the person did not let through was no failure of the agent's:
  // its answer carries no help.
  bool stopped = false;
  mcp::ToolResult result =
      CoerceAndDispatch(facade.dispatcher(), ctx, req.credentials, *op, std::move(args),
                        {.fields = std::move(fields), .takes_fields = true},
                        ConfirmGate(facade.options().confirm, *op, ctx, req, &stopped));
  if (stopped) return result;
  if (!result.is_error) {
    facade.failures().Clear(name);
    return result;
  }
  // The help goes after the error's own text, before its note: it is never
  // cut, and the note stays the last item.
  mcp::ToolResult failed = CountFailure(facade.failures(), name, std::move(result.text), *op);
  failed.more = std::move(result.more);
  return failed;
}

mcp::ToolResult HandleCall(Facade& facade, const Context& ctx, const mcp::CallRequest& req) {
  return RunOperation(facade, ctx, req, kCallOperation, std::nullopt);
}

// Under KORVEL_READ_ONLY there is no writeOperation: every operation
// offered reads, or was named by the operator to be run.
mcp::ToolResult HandleRead(Facade& facade, const Context& ctx, const mcp::CallRequest& req) {
  std::optional<bool> reads_only = true;
  if (facade.options().filter.read_only) reads_only = std::nullopt;
  return RunOperation(facade, ctx, req, kReadOperation, reads_only);
}

mcp::ToolResult HandleWrite(Facade& facade, const Context& ctx, const mcp::CallRequest& req) {
  return RunOperation(facade, ctx, req, kWriteOperation, false);
}

}  // namespace

// Only the calling tools send requests.
MetaTool CallOperationRow(CallTools) {
  return {.definition = CallTool(), .handle = HandleCall, .reaches_upstream = true};
}

MetaTool ReadOperationRow(CallTools calls) {
  return {.definition = ReadTool(calls), .handle = HandleRead, .reaches_upstream = true};
}

MetaTool WriteOperationRow(CallTools) {
  return {.definition = WriteTool(), .handle = HandleWrite, .reaches_upstream = true};
}

}  // namespace korvel::metatools
