// How a message POSTed over HTTP reaches the protocol. The HTTP layer reads
// the headers that routing needs; this decides, from them and the body,
// whether the message opens a session, belongs to the session it names,
// stands alone (a stateless revision's request), needs nothing, or is
// refused because its headers and its body disagree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/jsonrpc.h"
#include "mcp/revision.h"

namespace korvel::mcp {

// The headers of a POST that decide its route.
struct PostHeaders {
  bool names_session = false;     // Mcp-Session-Id is present
  std::string_view version = {};  // MCP-Protocol-Version; empty when absent
  std::string_view method = {};   // Mcp-Method; empty when absent
};

struct Admission {
  enum class Route {
    kRefused,       // answered 400 with `refusal`
    kIgnored,       // a notification that changes nothing: 202
    kOpensSession,  // an initialize without a session: a new session serves it
    kInSession,     // served by the session the POST names (one is needed)
    kAlone,         // a stateless request: served on a session of its own
  };
  Route route = Route::kRefused;
  Message message;      // decoded; all but kRefused
  std::string refusal;  // kRefused: the JSON-RPC error answer
};

// The route of body POSTed with headers. A body that is no JSON-RPC message
// is refused with the error it deserves; a header version that the body's
// _meta contradicts, or a stateless revision named without the _meta its
// requests carry, with -32020 "Header mismatch: …"; a stateless request
// whose Mcp-Method is not its method, with -32600. headers.version must be a
// version this server speaks, or empty.
Admission Admit(std::string_view body, const PostHeaders& headers);

}  // namespace korvel::mcp
