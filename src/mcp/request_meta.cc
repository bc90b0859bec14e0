/*
 * Checks that a request of the stateless era carries the _meta fields it must, and maps the
 * version it names to a stateless revision. Any failure becomes a Refusal with HTTP 400 and a
 * JSON-RPC error line carrying the request's id. StatelessRevision runs MissingMeta before looking
 * up the version, so an absent or ill-typed version is answered with -32602 rather than -32022.
 */
#include "mcp/request_meta.h"

#include <optional>

#include "util/text.h"

namespace korvel::mcp {
namespace {

namespace bj = boost::json;

constexpr std::string_view kVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr std::string_view kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

// Null when params is not an object, or when _meta is absent or not an object; every such case
// gets the one "is required" message.
const bj::object* MetaOf(const bj::value& params) {
  const bj::object* obj = params.if_object();
  const bj::value* meta = obj ? obj->if_contains("_meta") : nullptr;
  return meta ? meta->if_object() : nullptr;
}

// What params._meta lacks of the fields every stateless request carries;
// nullopt when it has them all.
std::optional<std::string> MissingMeta(const bj::value& params) {
  const bj::object* meta = MetaOf(params);
  if (!meta) {
    return "params._meta is required, with " + std::string(kVersionKey) + " and " +
           std::string(kCapabilitiesKey);
  }
  const bj::value* version = meta->if_contains(kVersionKey);
  if (!version) return "params._meta has no " + std::string(kVersionKey);
  if (!version->is_string()) return std::string(kVersionKey) + " must be a string";
  const bj::value* capabilities = meta->if_contains(kCapabilitiesKey);
  if (!capabilities) return "params._meta has no " + std::string(kCapabilitiesKey);
  if (!capabilities->is_object()) return std::string(kCapabilitiesKey) + " must be an object";
  return std::nullopt;
}

}  // namespace

// Either test is enough: a server/discover with no _meta still comes here and is refused for
// missing fields.
bool NamesStatelessEra(const Message& msg) {
  return RequestedVersion(msg.params).has_value() || msg.method == "server/discover";
}

std::expected<const Revision*, Refusal> StatelessRevision(const Message& msg) {
  if (auto missing = MissingMeta(msg.params)) {
    return std::unexpected(
        Refusal{400, ErrorLine(msg.id, {kInvalidParams, "Invalid params: " + *missing})});
  }
  // MissingMeta has already found a string here, so the empty fallback does not apply.
  const std::string asked = RequestedVersion(msg.params).value_or("");
  const Revision* named = FindRevision(asked);
  // A handshake row such as "2025-06-18" is found but is not stateless, so it is refused like an
  // unknown version.
  if (!named || !named->stateless) {
    return std::unexpected(Refusal{400, UnsupportedVersionLine(msg.id, asked)});
  }
  return named;
}

}  // namespace korvel::mcp
