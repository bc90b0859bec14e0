// The protocol revisions this server speaks, one row each: how a client
// reaches it (an initialize handshake, or a version named in every request's
// _meta), which members tool definitions carry, whether tool results embed
// files, whether event streams are primed, and whether tools that change the
// tool list are offered. Whatever differs between revisions is read from the
// row; adding a revision is one row here plus the handlers it needs.
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mcp/tool.h"

namespace korvel::mcp {

struct Revision {
  std::string_view name;
  // No handshake: each request names this revision (with the client's
  // identity and capabilities) in its params' _meta, stands alone, and its
  // result says it is complete and who answered.
  bool stateless;
  ToolFields tool_fields;  // the members of a listed tool
  bool embeds_files;       // tool results carry files as embedded resources
  // Every event stream starts with a priming event (an id with empty
  // data); older clients may take its empty data for a malformed message.
  bool primes_streams;
  // Tools that change the tool list (loadToolset, unloadToolset) are
  // offered: a stateless revision's list may not change as a side effect
  // of another request.
  bool changing_tools;
};

// The error for a version the server does not speak.
inline constexpr int kUnsupportedProtocolVersion = -32022;
// The error for a request whose HTTP headers and body disagree.
inline constexpr int kHeaderMismatch = -32020;
// How long a client may keep a tool list: the description is read again
// every 10 seconds, and the list follows it.
inline constexpr int kToolListTtlMs = 10000;

// Every revision spoken, newest first.
std::span<const Revision> Revisions();
// The row of that name; null for a version not spoken.
const Revision* FindRevision(std::string_view name);

// The revision an initialize request settles on: the one the client asks
// for when it is a handshake revision we speak, our latest handshake
// revision for any other, 2025-03-26 when the request names none (or an
// empty one).
const Revision& Negotiate(const boost::json::value& initialize_params);

// The version a request's params._meta names
// ("io.modelcontextprotocol/protocolVersion"); nullopt when there is none
// (a handshake request). A value that is not a string reads as "".
std::optional<std::string> RequestedVersion(const boost::json::value& params);

// The -32022 error line for a request asking for version, with the versions
// this server speaks.
std::string UnsupportedVersionLine(std::string_view id, std::string_view version);

// The server/discover result: every version spoken (newest first), the
// tools capability (with listChanged when list_changed: subscriptions/listen
// tells of changes), serverInfo in _meta, and cache hints.
std::string DiscoverResult(std::string_view name, std::string_view version,
                           bool list_changed = false);

// result (a compact JSON object) as a stateless revision's result:
// "resultType":"complete" and serverInfo in "_meta" added, and with cache
// hints ("ttlMs", a public "cacheScope") when cacheable.
std::string StatelessResult(std::string_view result, std::string_view name,
                            std::string_view version, bool cacheable = false);

// result (a compact JSON object) as a stateless revision's answer that
// needs more of the client first: "resultType":"input_required" and
// serverInfo in "_meta" added.
std::string StatelessInputRequired(std::string_view result, std::string_view name,
                                   std::string_view version);

}  // namespace korvel::mcp
