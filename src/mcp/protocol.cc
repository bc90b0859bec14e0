/*
 * Reads tools/list and tools/call params into plain values, failing with -32602. Writes the
 * initialize and tools/call results as compact JSON text, appending pieces and quoted strings.
 */
#include "mcp/protocol.h"

#include "mcp/cursor.h"
#include "util/json_member.h"
#include "util/json_text.h"
#include "util/text.h"

namespace korvel::mcp {
namespace {

namespace bj = boost::json;

RpcError InvalidParams(std::string message) { return {kInvalidParams, std::move(message)}; }

}  // namespace

std::string InitializeResult(std::string_view name, std::string_view version,
                             const Revision& revision) {
  std::string out = R"({"protocolVersion":)";
  json::AppendQuoted(out, revision.name, false);
  out += R"(,"capabilities":{"tools":{"listChanged":true}},"serverInfo":{"name":)";
  json::AppendQuoted(out, name, false);
  out += R"(,"version":)";
  json::AppendQuoted(out, version, false);
  out += "}}";
  return out;
}

std::expected<std::string, RpcError> ListCursor(const boost::json::value& params) {
  const bj::value* cursor = json::MemberOf(params, "cursor");
  // A missing or null cursor starts the listing from the beginning, as the empty name.
  if (!cursor || cursor->is_null()) return std::string();
  if (!cursor->is_string()) return std::unexpected(InvalidParams("invalid cursor"));
  auto name = DecodeCursor(cursor->get_string());
  if (!name) return std::unexpected(InvalidParams("invalid cursor"));
  return std::move(*name);
}

std::expected<CallRequest, RpcError> ParseCallParams(const boost::json::value& params) {
  // Null params pass this check, so a call without params yields an empty name and null arguments.
  if (!params.is_object() && !params.is_null()) {
    return std::unexpected(InvalidParams("Invalid params"));
  }
  CallRequest req;
  // A null name is treated like a missing one and leaves the name empty.
  if (const bj::value* name = json::MemberOf(params, "name"); name && !name->is_null()) {
    if (!name->is_string()) return std::unexpected(InvalidParams("Invalid params"));
    req.name = std::string(name->get_string());
  }
  // arguments is copied whatever its kind; nothing here checks it.
  if (const bj::value* args = json::MemberOf(params, "arguments")) req.arguments = *args;
  return req;
}

RpcError UnknownToolError(std::string_view name) {
  // The name goes through text::Clip before it is placed in the message.
  return InvalidParams("tool '" + text::Clip(name) + "' not found: tool not found");
}

std::string CallResult(const ToolResult& result, bool embed_files) {
  std::string out;
  // Reserves an estimate: the text plus each item's data and uri, with fixed room for the
  // surrounding JSON. For example, one 1000-byte image reserves text size + 64 + 1096.
  size_t size = result.text.size() + 64;
  for (const Content& item : result.more) size += item.data.size() + item.uri.size() + 96;
  out.reserve(size);
  out += R"({"content":[)";
  bool first = true;
  auto add = [&](std::string_view head) {
    if (!first) out += ',';
    first = false;
    out += head;
  };
  // The text item is written when there is text or when there are no other items. An empty result
  // therefore still gives one text item holding "".
  if (!result.text.empty() || result.more.empty()) {
    add(R"({"type":"text","text":)");
    json::AppendQuoted(out, result.text, /*escape_html=*/false);
    out += '}';
  }
  for (const Content& item : result.more) {
    switch (item.kind) {
      case Content::Kind::kText:
        add(R"({"type":"text","text":)");
        json::AppendQuoted(out, item.data, false);
        out += '}';
        break;
      case Content::Kind::kImage:
        add(R"({"type":"image","data":)");
        json::AppendQuoted(out, item.data, false);
        out += R"(,"mimeType":)";
        json::AppendQuoted(out, item.mime_type, false);
        out += '}';
        break;
      case Content::Kind::kResource:
        // Without embed_files, a resource is skipped before add runs, so no stray comma is
        // written.
        if (!embed_files) break;
        add(R"({"type":"resource","resource":{"uri":)");
        json::AppendQuoted(out, item.uri, false);
        out += R"(,"mimeType":)";
        json::AppendQuoted(out, item.mime_type, false);
        out += R"(,"blob":)";
        json::AppendQuoted(out, item.data, false);
        out += "}}";
        break;
    }
  }
  out += ']';
  if (result.is_error) out += R"(,"isError":true)";
  out += '}';
  return out;
}

}  // namespace korvel::mcp
