// How a message POSTed over HTTP reaches the protocol. The HTTP layer reads
// the headers that routing needs; this decides, from them and the body,
// whether the message opens a session, belongs to the session it names,
// stands alone (a stateless revision's request), needs nothing, or is
// refused, and with which status: headers that disagree with the body, a
// stateless request without the _meta it must carry, a version not spoken,
// a method the revision does not have.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/jsonrpc.h"
#include "mcp/revision.h"

namespace korvel::mcp {

// The headers of a POST that decide its route. Absent headers are empty.
struct PostHeaders {
  bool names_session = false;     // Mcp-Session-Id is present
  std::string_view version = {};  // MCP-Protocol-Version
  std::string_view method = {};   // Mcp-Method
  bool has_name = false;          // Mcp-Name is present
  std::string_view name = {};     // Mcp-Name
};

struct Admission {
  enum class Route {
    kRefused,       // answered `status` with `refusal`
    kIgnored,       // a notification that changes nothing: 202
    kOpensSession,  // an initialize without a session: a new session serves it
    kInSession,     // served by the session the POST names (one is needed)
    kAlone,         // a stateless request: served on a session of its own
  };
  Route route = Route::kRefused;
  Message message;      // decoded; all but kRefused
  int status = 400;     // kRefused: the HTTP status
  std::string refusal;  // kRefused: the JSON-RPC error answer
};

// The route of body POSTed with headers.
// - A body that is no JSON-RPC message is refused with the error it
//   deserves.
// - A request of the stateless era (its header or _meta names a stateless
//   revision, or it is server/discover) is checked the way that revision
//   asks, with an Mcp-Session-Id ignored: MCP-Protocol-Version, Mcp-Method
//   and (for tools/call, prompts/get, resources/read) Mcp-Name must be
//   present and match the body, else 400 and -32020 "Header mismatch: …";
//   its _meta must be complete (400, -32602) and name a version spoken
//   (400, -32022); its method must exist in that revision (404, -32601).
// - Any other message keeps the handshake era's rules; a header version
//   not spoken is refused with 400.
// Every refusal of a request carries its id.
Admission Admit(std::string_view body, const PostHeaders& headers);

}  // namespace korvel::mcp
