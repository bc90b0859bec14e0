// What a tool is to our MCP layer: its definition as the client sees it, the
// handler that answers tools/call, and the sink through which tools are
// added and removed while the server runs.
#pragma once

#include <boost/json.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"
#include "util/headers.h"

namespace korvel::mcp {

// What a tool tells the host about its effects, so that the host can decide
// which calls need the user's confirmation. An unset hint is left out.
struct ToolAnnotations {
  std::optional<bool> read_only;    // readOnlyHint: it changes nothing
  std::optional<bool> destructive;  // destructiveHint: it may destroy or overwrite
  std::optional<bool> idempotent;   // idempotentHint: repeating it changes nothing more
  std::optional<bool> open_world;   // openWorldHint: it reaches outside the server
};

// A tool definition as listed by tools/list.
struct Tool {
  std::string name;
  std::string description;   // left out of tools/list when empty
  std::string input_schema;  // raw JSON text; sent compacted, member order kept
  std::string title = {};    // a short human-readable name; left out when empty
  ToolAnnotations annotations = {};
};

// Which members of a tool definition a client's protocol revision knows
// (revision.h): none of the annotations (the oldest clients still get the
// empty object they always got), the annotations (with the title among
// them), or the title as a member of its own too.
enum class ToolFields { kBare, kAnnotated, kTitled };

// A content item of a tool result after its first text: a further text (a
// note on what the result leaves out, say), an image or an embedded file.
struct Content {
  enum class Kind { kText, kImage, kResource };
  Kind kind = Kind::kText;
  std::string data = {};       // the text; the Base64 bytes of an image or a file
  std::string mime_type = {};  // image and resource only
  std::string uri = {};        // resource only: what the file is
};

// The result of a tool call: a text content item, the items that follow it,
// and the error flag.
struct ToolResult {
  std::string text;
  bool is_error = false;
  // Items after the text. An empty text with items after it is left out, so
  // that an image can stand alone.
  std::vector<Content> more = {};

  static ToolResult Text(std::string t) { return {std::move(t), false}; }
  static ToolResult Error(std::string t) { return {std::move(t), true}; }
};

// How the person behind the client answered a request to confirm a call.
enum class Consent {
  kAccepted,     // yes: the call may go ahead
  kDeclined,     // no
  kCancelled,    // dismissed without an answer, or the client went away
  kUnavailable,  // the client cannot ask: it offers no elicitation
  kTimedOut,     // the call's time ran out while the person was asked
  // Asked: the answer comes with the client's retry of the call, and the
  // session answers this call itself, whatever the handler returns.
  kPending,
};

// Asks the person behind the client to confirm a call, with a short
// message. The session hands one to each call's handler.
class Confirmer {
 public:
  virtual ~Confirmer() = default;
  // Blocks until the person answers, the call's context is cancelled or
  // the call must end so that the client can ask.
  virtual Consent Confirm(const Context& ctx, const std::string& message) = 0;
};

// A tools/call request as a handler sees it.
struct CallRequest {
  std::string name;
  // The request's "arguments" member as decoded; null when it was absent.
  boost::json::value arguments;
  // What the client forwarded with the call for its operation requests.
  CallerCredentials credentials = {};
  // Who asks the person to confirm the call; valid while the handler runs.
  // Null: no one can be asked.
  Confirmer* confirmer = nullptr;
};

// A handler returns a result, or an error text that the server answers with
// JSON-RPC error -32603. ctx is cancelled when the process is interrupted,
// and when a call that reaches the upstream runs past the call timeout.
using ToolHandler =
    std::function<std::expected<ToolResult, std::string>(const Context& ctx, const CallRequest&)>;

struct ServerTool {
  Tool tool;
  ToolHandler handler;
  // Whether a call may wait on the upstream API. Calls that never do are
  // answered beside the upstream ones, never behind them, and have no time
  // limit. A tool that does not say is taken to reach the upstream.
  bool reaches_upstream = true;
  // Whether a call adds or removes tools. Clients of a protocol version
  // whose tool list may not change as a side effect are not offered it.
  bool changes_tool_list = false;
};

// Adds and removes tools of a running server. Implementations are safe to
// call from any thread.
class ToolSink {
 public:
  virtual ~ToolSink() = default;
  // Registers each tool, replacing a registered tool of the same name, and
  // notifies the client that its tool list changed.
  virtual void AddTools(std::vector<ServerTool> tools) = 0;
  // Removes the named tools that are registered; notifies the client when at
  // least one was removed.
  virtual void DeleteTools(const std::vector<std::string>& names) = 0;
};

}  // namespace korvel::mcp
