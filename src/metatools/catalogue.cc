/*
 * Builds the client-facing definition of each meta-tool (name, description, JSON input schema as
 * constant text, title and annotations) and pairs it with the Facade handler and flags that
 * MetaTools returns as a row. Descriptions that point to the calling tools take a CallTools value,
 * so the split table names readOperation and writeOperation where the single table names
 * callOperation. The schemas are assembled from raw-string fragments, some of them shared, and
 * must stay valid JSON once concatenated. Both tables are built on the first call of MetaTools and
 * kept for the process.
 */
#include "metatools/catalogue.h"

#include "metatools/facade.h"

namespace korvel::metatools {

namespace {

// The "name" property shared by describeOperation and the calling tools; it carries no braces or
// commas of its own, so each schema places it right after the opening of its properties object and
// begins the next property with a comma.
constexpr const char* kNameProperty =
    R"j("name":{"type":"string","description":"operation name, e.g. from searchOperations"})j";

// searchOperations and describeOperation read what the server holds.
constexpr mcp::ToolAnnotations kReadsCatalogue = {.read_only = true, .open_world = false};
// loadToolset and unloadToolset change the tool list only, the same way
// each time.
constexpr mcp::ToolAnnotations kChangesToolList = {
    .read_only = false, .destructive = false, .idempotent = true, .open_world = false};

// What the other tools' descriptions call the calling tool(s).
std::string CallingTools(CallTools calls) {
  // kSplit yields "readOperation or writeOperation", so a sentence such as "... and readOperation
  // or writeOperation to run it." reads correctly in either mode.
  return calls == CallTools::kSplit ? "readOperation or writeOperation" : "callOperation";
}

// Nothing is required: a call with no arguments lists the categories, and page, when given, must
// be at least 1 by the schema.
mcp::Tool SearchTool(CallTools calls = CallTools::kSingle) {
  return {kSearchOperations,
          std::string("Discover korvel operations without loading their schemas. With no "
                      "arguments, lists the categories. With a category, lists that category's "
                      "operations. With a query, lists operations whose name or summary matches. "
                      "Then use describeOperation for an operation's arguments and ") +
              CallingTools(calls) + " to run it.",
          R"j({"type":"object","properties":{"query":{"type":"string","description":"keyword )j"
          R"j(matched against operation names and summaries"},"category":{"type":"string",)j"
          R"j("description":"restrict results to one category"},"page":{"type":"integer",)j"
          R"j("minimum":1,"description":"page of a long answer, from 1 (default 1)"}}})j",
          "Search operations", kReadsCatalogue};
}

// Takes no CallTools, as nothing in it names a calling tool; that is why the split table can reuse
// the single table's describeOperation row.
mcp::Tool DescribeTool() {
  return {kDescribeOperation,
          "Show one operation's arguments. detail=\"signature\" (default) gives a compact typed "
          "argument list; detail=\"full\" gives the complete JSON schema and an example.",
          std::string(R"j({"type":"object","required":["name"],"properties":{)j") + kNameProperty +
              R"j(,"detail":{"type":"string","enum":["signature","full"],"description":"level )j"
              R"j(of detail (default signature)"}}})j",
          "Describe an operation", kReadsCatalogue};
}

// What the calling tools share: the rest of the description and the schema.
constexpr const char* kCallDetails =
    "Put the operation's parameters in \"arguments\" "
    "(path, query, and body fields together, by name). Argument types are coerced to the "
    "operation's schema. If a call fails, the error includes progressively more help; you "
    "can also call describeOperation for the full schema. Large results are shortened and "
    "end with a note on what was left out and how to page; give \"fields\" (dotted "
    "paths such as owner.login) to get only the fields you need.";

// Built at run time only to splice in kNameProperty; only "name" is required, and
// additionalProperties on "arguments" lets any parameter name through to coercion and dispatch.
std::string CallSchema() {
  return std::string(R"j({"type":"object","required":["name"],"properties":{)j") + kNameProperty +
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

// Marked read-only and idempotent, matching the GET, HEAD and OPTIONS methods its description
// limits it to.
mcp::Tool ReadTool() {
  return {kReadOperation,
          std::string("Run a korvel operation that only reads (GET, HEAD or OPTIONS) by name; "
                      "use writeOperation for the others. ") +
              kCallDetails,
          CallSchema(),
          "Call a read operation",
          {.read_only = true, .idempotent = true, .open_world = true}};
}

// Carries the same annotations as callOperation, since POST, PUT, PATCH and DELETE may change or
// delete remote data.
mcp::Tool WriteTool() {
  return {kWriteOperation,
          std::string("Run a korvel operation that may change data (POST, PUT, PATCH, DELETE) by "
                      "name; use readOperation for GET, HEAD and OPTIONS. ") +
              kCallDetails,
          CallSchema(),
          "Call a write operation",
          {.read_only = false, .destructive = true, .open_world = true}};
}

// The std::string returned by CallingTools lets the literal on its left join with operator+;
// open_world is false because loading touches only the server's own tool list.
mcp::Tool LoadTool(CallTools calls = CallTools::kSingle) {
  return {kLoadToolset,
          "Promote operations to native MCP tools so they appear in your tool list with full "
          "typed schemas and can be called directly (instead of via " +
              CallingTools(calls) +
              "). Select whole categories and/or individual operations. Loading adds schemas to "
              "context, so load only what you need and call unloadToolset when done.",
          R"j({"type":"object","properties":{"categories":{"type":"array","items":{"type":)j"
          R"j("string"},"description":"categories to load (see searchOperations)"},"operations":)j"
          R"j({"type":"array","items":{"type":"string"},"description":"individual operation )j"
          R"j(names to load"}}})j",
          "Load operations as tools", kChangesToolList};
}

// Same shape as LoadTool's schema plus the boolean "all"; nothing is required, so an empty call is
// valid input.
mcp::Tool UnloadTool(CallTools calls = CallTools::kSingle) {
  return {kUnloadToolset,
          "Remove previously loaded native tools, reverting those operations to " +
              CallingTools(calls) +
              "-only. Select categories and/or operations, or set \"all\" to unload "
              "everything.",
          R"j({"type":"object","properties":{"categories":{"type":"array","items":{"type":)j"
          R"j("string"},"description":"categories to unload"},"operations":{"type":"array",)j"
          R"j("items":{"type":"string"},"description":"individual operation names to unload"},)j"
          R"j("all":{"type":"boolean","description":"unload every currently loaded )j"
          R"j(operation"}}})j",
          "Unload tools", kChangesToolList};
}

}  // namespace

// Function-local statics: both arrays are built once, the first time control reaches them,
// whichever mode is asked for, and the returned span views that static storage.
std::span<const MetaTool> MetaTools(CallTools calls) {
  // Only the calling tools send requests; the others read the published
  // index and the loaded set.
  static const MetaTool kSingle[] = {
      {.definition = SearchTool(), .handle = &Facade::HandleSearch, .reaches_upstream = false},
      {.definition = DescribeTool(), .handle = &Facade::HandleDescribe, .reaches_upstream = false},
      {.definition = CallTool(), .handle = &Facade::HandleCall, .reaches_upstream = true},
      {.definition = LoadTool(),
       .handle = &Facade::HandleLoad,
       .reaches_upstream = false,
       .changes_tool_list = true},
      {.definition = UnloadTool(),
       .handle = &Facade::HandleUnload,
       .reaches_upstream = false,
       .changes_tool_list = true},
  };
  // Same order as kSingle, with readOperation and writeOperation in callOperation's place;
  // kSingle[1] is copied as the describeOperation row, so kSingle must be declared first.
  static const MetaTool kSplit[] = {
      {.definition = SearchTool(CallTools::kSplit),
       .handle = &Facade::HandleSearch,
       .reaches_upstream = false},
      kSingle[1],
      {.definition = ReadTool(), .handle = &Facade::HandleRead, .reaches_upstream = true},
      {.definition = WriteTool(), .handle = &Facade::HandleWrite, .reaches_upstream = true},
      {.definition = LoadTool(CallTools::kSplit),
       .handle = &Facade::HandleLoad,
       .reaches_upstream = false,
       .changes_tool_list = true},
      {.definition = UnloadTool(CallTools::kSplit),
       .handle = &Facade::HandleUnload,
       .reaches_upstream = false,
       .changes_tool_list = true},
  };
  // Any value other than kSplit gets the single table.
  if (calls == CallTools::kSplit) return kSplit;
  return kSingle;
}

}  // namespace korvel::metatools
