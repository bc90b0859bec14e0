// A tool's annotations and title reach only clients whose protocol version
// has them.
#include <gtest/gtest.h>

#include "mcp/revision.h"
#include "mcp/tool_registry.h"

namespace korvel::mcp {
namespace {

// Three layouts of the tool list. 2024-11-05 gives neither title nor hints, 2025-03-26 puts the
// title inside annotations beside the hints, and 2025-06-18 moves the title onto the tool itself.
TEST(ToolFieldsTest, ListedByProtocolVersion) {
  ToolRegistry registry;
  // "plain" has an empty schema and description. In every revision it is listed with no
  // description, empty annotations and {"type":"object"} as its schema.
  registry.Set(
      {{.tool = {.name = "getBook",
                 .description = "Get a book",
                 .input_schema = R"({"type":"object"})",
                 .title = "Get one book",
                 .annotations = {.read_only = true, .idempotent = true, .open_world = true}}},
       {.tool = {.name = "plain", .description = "", .input_schema = ""}}});
  struct Case {
    const char* version;
    const char* want;
  } cases[] = {
      {"2024-11-05",
       R"({"tools":[{"annotations":{},"description":"Get a book","inputSchema":{"type":"object"},)"
       R"("name":"getBook"},{"annotations":{},"inputSchema":{"type":"object"},"name":"plain"}]})"},
      {"2025-03-26",
       R"({"tools":[{"annotations":{"idempotentHint":true,"openWorldHint":true,"readOnlyHint":true,)"
       R"("title":"Get one book"},"description":"Get a book","inputSchema":{"type":"object"},)"
       R"("name":"getBook"},{"annotations":{},"inputSchema":{"type":"object"},"name":"plain"}]})"},
      {"2025-06-18",
       R"({"tools":[{"annotations":{"idempotentHint":true,"openWorldHint":true,"readOnlyHint":true},)"
       R"("description":"Get a book","inputSchema":{"type":"object"},"name":"getBook",)"
       R"("title":"Get one book"},{"annotations":{},"inputSchema":{"type":"object"},"name":"plain"}]})"},
  };
  for (const Case& c : cases) {
    // FindRevision is dereferenced without a check, so every version in the cases must be one it
    // knows.
    EXPECT_EQ(registry.ListResult("", FindRevision(c.version)->tool_fields), c.want) << c.version;
  }
  // The two later revisions share the 2025-06-18 layout, kTitled, so their lists are not spelled
  // out.
  EXPECT_EQ(FindRevision("2025-11-25")->tool_fields, ToolFields::kTitled);
  EXPECT_EQ(FindRevision("2026-07-28")->tool_fields, ToolFields::kTitled);
}

}  // namespace
}  // namespace korvel::mcp
