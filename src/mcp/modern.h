// The 2026-07-28 protocol beside the handshake-based ones: there is no
// initialize, each request names its version (with the client's identity and
// capabilities) in its params' _meta, server/discover tells what the server
// speaks, and every result says it is complete; lists carry cache hints.
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::mcp {

inline constexpr std::string_view kModernVersion = "2026-07-28";
// The error for a version the server does not speak.
inline constexpr int kUnsupportedProtocolVersion = -32022;
// How long a client may keep a tool list: the description is read again
// every 10 seconds, and the list follows it.
inline constexpr int kToolListTtlMs = 10000;

// The version a request's params._meta names
// ("io.modelcontextprotocol/protocolVersion"); nullopt when there is none
// (a handshake-era request). A value that is not a string reads as "".
std::optional<std::string> RequestedVersion(const boost::json::value& params);

// The -32022 error line for a request asking for version, with the versions
// this server speaks.
std::string UnsupportedVersionLine(std::string_view id, std::string_view version);

// The server/discover result: every version spoken (the modern one first),
// the tools capability, serverInfo in _meta, and cache hints.
std::string DiscoverResult(std::string_view name, std::string_view version);

// result (a compact JSON object) as a modern result: "resultType":"complete"
// and serverInfo in "_meta" added, and with cache hints ("ttlMs", a public
// "cacheScope") when cacheable.
std::string ModernResult(std::string_view result, std::string_view name, std::string_view version,
                         bool cacheable = false);

}  // namespace korvel::mcp
