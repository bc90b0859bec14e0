/*
 * Defines the describeOperation row and the answer it gives. The handler looks the trimmed name up
 * by name or alias in the facade's published index. It renders that operation's signature or full
 * text, or returns UnknownOp's suggestions as an error result.
 */
#include "metatools/describe_operation.h"

#include <string>
#include <string_view>
#include <utility>

#include "metatools/args.h"
#include "metatools/describe.h"
#include "metatools/facade.h"
#include "util/text.h"

namespace korvel::metatools {

namespace bj = boost::json;

namespace {

mcp::ToolResult HandleDescribe(Facade& facade, const Context&, const mcp::CallRequest& req) {
  return Describe(*facade.operation_index(), req.arguments);
}

}  // namespace

MetaTool DescribeOperationRow(CallTools) {
  // The input schema is built by concatenation: kNameProperty supplies the "name" property, and
  // "detail" is an optional enum that defaults to signature.
  mcp::Tool definition{
      "describeOperation",
      "Show one operation's arguments. detail=\"signature\" (default) gives a compact typed "
      "argument list; detail=\"full\" gives the complete JSON schema and an example.",
      std::string(R"j({"type":"object","required":["name"],"properties":{)j") +
          std::string(kNameProperty) +
          R"j(,"detail":{"type":"string","enum":["signature","full"],"description":"level )j"
          R"j(of detail (default signature)"}}})j",
      "Describe an operation", kReadsCatalogue};
  // It reads the published index only.
  return {.definition = std::move(definition), .handle = HandleDescribe, .reaches_upstream = false};
}

mcp::ToolResult Describe(const catalog::OperationIndex& index, const bj::value& args) {
  // Whitespace around the name is trimmed before the lookup, so " getUser " finds getUser. An
  // empty result reaches UnknownOp, whose text covers a missing name.
  std::string_view name = text::TrimSpace(StringArg(args, "name"));
  const catalog::Operation* op = index.FindByNameOrAlias(name);
  if (op == nullptr) return mcp::ToolResult::Error(UnknownOp(index, name));
  // Only the exact text "full" selects the full view; any other value, such as "Full", falls
  // through to the signature.
  if (StringArg(args, "detail") == "full") return mcp::ToolResult::Text(Full(*op));
  return mcp::ToolResult::Text(Signature(*op));
}

}  // namespace korvel::metatools
