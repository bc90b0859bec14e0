// A row of the meta-tool table: a meta-tool's definition as the client sees
// it and the free function that answers it, for one session's facade. Also
// the pieces that several rows' definitions share.
#pragma once

#include <string>
#include <string_view>

#include "mcp/tool.h"
#include "metatools/options.h"
#include "util/context.h"

namespace korvel::metatools {

class Facade;

// Answers one call of a meta-tool in the session of facade, which reaches
// the published index, the dispatcher and the session's own state. Never
// returns an error result for a malformed request: the text tells the agent
// what to send instead.
using MetaToolHandler = mcp::ToolResult (*)(Facade& facade, const Context& ctx,
                                            const mcp::CallRequest& req);

struct MetaTool {
  mcp::Tool definition;  // input schema: compact JSON, members in the client's order
  MetaToolHandler handle;
  // Whether a call may send a request to the upstream (mcp::ServerTool).
  bool reaches_upstream;
  // Whether a call changes the tool list (mcp::ServerTool).
  bool changes_tool_list = false;
};

// The hints of the meta-tools that read only what the server holds.
inline constexpr mcp::ToolAnnotations kReadsCatalogue = {.read_only = true, .open_world = false};
// The hints of the meta-tools that change the tool list only, the same way
// each time.
inline constexpr mcp::ToolAnnotations kChangesToolList = {
    .read_only = false, .destructive = false, .idempotent = true, .open_world = false};

// The "name" member of the input schemas of the tools that take an
// operation's name.
inline constexpr std::string_view kNameProperty =
    R"j("name":{"type":"string","description":"operation name, e.g. from searchOperations"})j";

// What the other tools' descriptions call the calling tool(s):
// "callOperation", or "readOperation or writeOperation".
std::string CallingTools(CallTools calls);

}  // namespace korvel::metatools
