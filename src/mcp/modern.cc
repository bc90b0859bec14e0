/*
 * Builds the replies of the per-request protocol by splicing compact JSON text. These are the
 * discover result, the unsupported-version error, and any result extended with resultType,
 * serverInfo in _meta and, for cacheable results, cache hints. The supported-version list is
 * always written from kAllVersions in its order.
 */
#include "mcp/modern.h"

#include <array>

#include "util/json_text.h"

namespace korvel::mcp {
namespace {

namespace bj = boost::json;

// Every version spoken, newest first: the modern one per request, the
// others after an initialize.
constexpr std::array<std::string_view, 5> kAllVersions = {"2026-07-28", "2025-11-25", "2025-06-18",
                                                          "2025-03-26", "2024-11-05"};

std::string VersionList() {
  std::string out = "[";
  for (std::string_view v : kAllVersions) {
    // out holds only "[" until the first version is added, so a size above one means a comma is
    // due.
    if (out.size() > 1) out += ',';
    json::AppendQuoted(out, v, false);
  }
  return out + "]";
}

std::string ServerInfoMeta(std::string_view name, std::string_view version) {
  std::string out = R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":)";
  json::AppendQuoted(out, name, false);
  out += R"(,"version":)";
  json::AppendQuoted(out, version, false);
  return out + "}}";
}

std::string CacheHints() {
  return R"("ttlMs":)" + std::to_string(kToolListTtlMs) + R"(,"cacheScope":"public")";
}

}  // namespace

std::optional<std::string> RequestedVersion(const bj::value& params) {
  const bj::object* obj = params.if_object();
  const bj::value* meta = obj ? obj->if_contains("_meta") : nullptr;
  const bj::object* meta_obj = meta ? meta->if_object() : nullptr;
  const bj::value* version =
      meta_obj ? meta_obj->if_contains("io.modelcontextprotocol/protocolVersion") : nullptr;
  if (!version) return std::nullopt;
  // A version key holding a non-string becomes "", which is distinct from nullopt, so the request
  // still counts as naming a version.
  return version->is_string() ? std::string(version->get_string()) : std::string();
}

std::string UnsupportedVersionLine(std::string_view id, std::string_view version) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out += id;
  out += R"(,"error":{"code":)" + std::to_string(kUnsupportedProtocolVersion) +
         R"(,"message":"Unsupported protocol version","data":{"supported":)" + VersionList() +
         R"(,"requested":)";
  json::AppendQuoted(out, version, false);
  return out + "}}}";
}

std::string DiscoverResult(std::string_view name, std::string_view version) {
  return ModernResult(
      R"({"supportedVersions":)" + VersionList() + R"(,"capabilities":{"tools":{}}})", name,
      version, /*cacheable=*/true);
}

std::string ModernResult(std::string_view result, std::string_view name, std::string_view version,
                         bool cacheable) {
  // The last character, the closing brace, is dropped so that fields can be appended; result must
  // be a non-empty object. For "{}" out is just "{", so no comma follows, and the output begins
  // {"resultType":"complete",.
  std::string out(result.substr(0, result.size() - 1));  // without its closing brace
  if (out.size() > 1) out += ',';
  out += R"("resultType":"complete",)";
  // Cache hints go before _meta, so ServerInfoMeta always closes the object.
  if (cacheable) out += CacheHints() + ",";
  out += ServerInfoMeta(name, version);
  return out + "}";
}

}  // namespace korvel::mcp
