#include "mcp/jsonrpc.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "mcp/raw_id.h"
#include "util/json_text.h"
#include "util/text.h"

namespace korvel::mcp {
namespace {

namespace bj = boost::json;

DecodeFailure NotAMessage(std::string id) {
  return {std::move(id), {kParseError, "Failed to parse message"}};
}

// Writes line's number id as spelled there, or fallback when the text
// cannot be found (it always can in a line that parsed).
void RawIdText(std::string_view line, std::string fallback, std::string& out) {
  std::optional<std::string> raw = RawNumberId(line);
  out = raw ? std::move(*raw) : std::move(fallback);
}

// Writes an id as JSON text. JSON-RPC ids are strings or numbers; a number
// is echoed exactly as line spells it. An integer's own digits are that
// spelling, but for "-0"; only other numbers need line read again. Returns
// false for any other kind of value.
bool IdText(const bj::value& id, std::string_view line, std::string& out) {
  switch (id.kind()) {
    case bj::kind::string:
      json::AppendQuoted(out, id.get_string(), /*escape_html=*/false);
      return true;
    case bj::kind::int64:
      if (id.get_int64() == 0) {
        RawIdText(line, "0", out);
      } else {
        out = std::to_string(id.get_int64());
      }
      return true;
    case bj::kind::uint64:
      out = std::to_string(id.get_uint64());
      return true;
    case bj::kind::double_:
      if (!std::isfinite(id.get_double())) return false;
      RawIdText(line, json::FormatNumber(id.get_double()), out);
      return true;
    default:
      return false;
  }
}

// Parses a line so that its strings are Unicode text for every reader: a
// byte that is not UTF-8 reads as U+FFFD (json::Parse does the same for the
// escape of a lone surrogate).
Result<bj::value> ParseLine(std::string_view line) { return json::Parse(text::ToValidUTF8(line)); }

}  // namespace

std::expected<Message, DecodeFailure> DecodeMessage(std::string_view line) {
  auto parsed = ParseLine(line);
  if (!parsed) {
    return std::unexpected(DecodeFailure{std::string(kNullId), {kParseError, "Parse error"}});
  }
  const bj::object* obj = parsed->if_object();
  if (!obj) return std::unexpected(NotAMessage(std::string(kNullId)));

  // A null id is read as no id: MCP forbids null ids, and a request we cannot
  // address an answer to is best treated as a notification.
  Message msg;
  msg.id = std::string(kNullId);
  if (const bj::value* id = obj->if_contains("id"); id && !id->is_null()) {
    std::string text;
    if (!IdText(*id, line, text)) return std::unexpected(NotAMessage(std::string(kNullId)));
    msg.id = std::move(text);
  }
  const bool has_id = msg.id != kNullId;

  const bj::value* method = obj->if_contains("method");
  if (method && !method->is_string()) return std::unexpected(NotAMessage(msg.id));

  const bj::value* version = obj->if_contains("jsonrpc");
  if (!version || !version->is_string() || version->get_string() != "2.0") {
    return std::unexpected(DecodeFailure{msg.id, {kInvalidRequest, "Invalid JSON-RPC version"}});
  }

  if (method) {
    msg.kind = has_id ? Message::Kind::kRequest : Message::Kind::kNotification;
    msg.method = std::string(method->get_string());
    if (const bj::value* params = obj->if_contains("params")) msg.params = *params;
    return msg;
  }
  if (obj->contains("result") || obj->contains("error")) {
    msg.kind = Message::Kind::kResponse;
    if (const bj::value* result = obj->if_contains("result")) msg.result = *result;
    return msg;
  }
  return std::unexpected(NotAMessage(msg.id));
}

std::string ResultLine(std::string_view id, std::string_view result_json) {
  std::string line;
  line.reserve(32 + id.size() + result_json.size());
  line += R"({"jsonrpc":"2.0","id":)";
  line += id;
  line += R"(,"result":)";
  line += result_json;
  line += '}';
  return line;
}

std::string ErrorLine(std::string_view id, const RpcError& error) {
  std::string line = R"({"jsonrpc":"2.0","id":)";
  line += id;
  line += R"(,"error":{"code":)";
  line += std::to_string(error.code);
  line += R"(,"message":)";
  json::AppendQuoted(line, error.message, /*escape_html=*/false);
  line += "}}";
  return line;
}

std::string NotificationLine(std::string_view method) {
  std::string line = R"({"jsonrpc":"2.0","method":)";
  json::AppendQuoted(line, method, /*escape_html=*/false);
  line += '}';
  return line;
}

}  // namespace korvel::mcp
