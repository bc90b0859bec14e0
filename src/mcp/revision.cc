/*
 * Holds the revision table, newest first, and builds the JSON text that depends on it: the
 * supported-versions list, the -32022 error line, the discover result and the wrapping of
 * stateless results. Results are spliced as text rather than rebuilt as JSON values. A compact
 * object loses its closing brace, gains resultType, cache hints when asked for and the serverInfo
 * _meta, then gets the brace back. FindRevision and Negotiate point into the static table, so
 * their results stay valid for the whole run.
 */
#include "mcp/revision.h"

#include <array>

#include "util/json_member.h"
#include "util/json_text.h"
#include "util/text.h"

namespace korvel::mcp {
namespace {

namespace bj = boost::json;

using enum ToolFields;

// Row order is what VersionList, and so discover and the -32022 data, report; only the first row
// is stateless.
constexpr std::array<Revision, 5> kRevisions = {{
    // name          stateless  tool fields  embeds  primes  changing tools
    {"2026-07-28", true, kTitled, true, true, false},
    {"2025-11-25", false, kTitled, true, true, true},
    {"2025-06-18", false, kTitled, true, false, true},
    {"2025-03-26", false, kAnnotated, false, false, true},
    {"2024-11-05", false, kBare, false, false, true},
}};
// What initialize settles on for a version not spoken, and for none.
constexpr std::string_view kLatestHandshake = "2025-06-18";
// Both defaults must name rows of kRevisions, because Negotiate dereferences FindRevision(name)
// without checking it.
constexpr std::string_view kHandshakeWhenAbsent = "2025-03-26";

// Gives ["2026-07-28","2025-11-25",...]: out stays "[" until the first name is appended, so a
// comma goes before every later name only.
std::string VersionList() {
  std::string out = "[";
  for (const Revision& r : kRevisions) {
    if (out.size() > 1) out += ',';
    json::AppendQuoted(out, r.name, false);
  }
  return out + "]";
}

// A member without enclosing braces, meant to be placed last inside an object.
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

std::span<const Revision> Revisions() { return kRevisions; }

const Revision* FindRevision(std::string_view name) {
  for (const Revision& r : kRevisions) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

const Revision& Negotiate(const bj::value& initialize_params) {
  const bj::value* asked = json::MemberOf(initialize_params, "protocolVersion");
  std::string_view name = kLatestHandshake;
  // Absent, null or "" settles on 2025-03-26; "2025-03-26" gets its own row; "2026-07-28"
  // (stateless), an unknown string or a number falls through to 2025-06-18.
  if (!asked || asked->is_null() || (asked->is_string() && asked->get_string().empty())) {
    name = kHandshakeWhenAbsent;
  } else if (asked->is_string()) {
    const Revision* r = FindRevision(asked->get_string());
    if (r && !r->stateless) return *r;
  }
  return *FindRevision(name);
}

std::optional<std::string> RequestedVersion(const bj::value& params) {
  const bj::object* obj = params.if_object();
  const bj::value* meta = obj ? obj->if_contains("_meta") : nullptr;
  const bj::object* meta_obj = meta ? meta->if_object() : nullptr;
  const bj::value* version =
      meta_obj ? meta_obj->if_contains("io.modelcontextprotocol/protocolVersion") : nullptr;
  if (!version) return std::nullopt;
  // A value that is present but not a string still yields a value, so the request still counts as
  // naming the stateless era.
  return version->is_string() ? std::string(version->get_string()) : std::string();
}

std::string UnsupportedVersionLine(std::string_view id, std::string_view version) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  // id is already JSON text and goes in as it is; only the requested version is quoted.
  out += id;
  out += R"(,"error":{"code":)" + std::to_string(kUnsupportedProtocolVersion) +
         R"(,"message":"Unsupported protocol version","data":{"supported":)" + VersionList() +
         R"(,"requested":)";
  json::AppendQuoted(out, text::Clip(version), false);
  return out + "}}}";
}

std::string DiscoverResult(std::string_view name, std::string_view version, bool list_changed) {
  const std::string_view tools = list_changed ? R"({"listChanged":true})" : "{}";
  return StatelessResult(R"({"supportedVersions":)" + VersionList() +
                             R"(,"capabilities":{"tools":)" + std::string(tools) + "}}",
                         name, version, /*cacheable=*/true);
}

namespace {

std::string StatelessResultOfType(std::string_view result, std::string_view type,
                                  std::string_view name, std::string_view version, bool cacheable) {
  // Expects result to end in '}'. "{}" leaves "{", of size 1, so no comma is added; {"tools":[]}
  // becomes {"tools":[],"resultType":"complete",...,"_meta":{...}}.
  std::string out(result.substr(0, result.size() - 1));  // without its closing brace
  if (out.size() > 1) out += ',';
  out += R"("resultType":")" + std::string(type) + R"(",)";
  if (cacheable) out += CacheHints() + ",";
  out += ServerInfoMeta(name, version);
  return out + "}";
}

}  // namespace

std::string StatelessResult(std::string_view result, std::string_view name,
                            std::string_view version, bool cacheable) {
  return StatelessResultOfType(result, "complete", name, version, cacheable);
}

std::string StatelessInputRequired(std::string_view result, std::string_view name,
                                   std::string_view version) {
  return StatelessResultOfType(result, "input_required", name, version, /*cacheable=*/false);
}

}  // namespace korvel::mcp
