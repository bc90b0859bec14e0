#include "mcp/jsonrpc.h"

#include <cmath>

#include "util/json_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace korvel::mcp {
namespace {

namespace bj = boost::json;

DecodeFailure NotAMessage(std::string id) {
  return {std::move(id), {kParseError, "Failed to parse message"}};
}

// Writes an id as JSON text. JSON-RPC ids are strings or numbers; integers
// are echoed digit for digit, other numbers in the shortest form that reads
// back to the same value. Returns false for any other kind of value.
bool IdText(const bj::value& id, std::string& out) {
  switch (id.kind()) {
    case bj::kind::string:
      json::AppendQuoted(out, id.get_string(), /*escape_html=*/false);
      return true;
    case bj::kind::int64:
      out = std::to_string(id.get_int64());
      return true;
    case bj::kind::uint64:
      out = std::to_string(id.get_uint64());
      return true;
    case bj::kind::double_:
      if (!std::isfinite(id.get_double())) return false;
      out = json::FormatNumber(id.get_double());
      return true;
    default:
      return false;
  }
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    i += utf8::Decode(s, i, &r);
    if (r == utf8::kInvalid) return false;
  }
  return true;
}

bool HexQuad(std::string_view s, size_t i, unsigned* out) {
  if (i + 4 > s.size()) return false;
  unsigned v = 0;
  for (size_t j = i; j < i + 4; ++j) {
    const char c = s[j];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  *out = v;
  return true;
}

// text with every \u escape of a lone surrogate replaced by \ufffd; a high
// surrogate escape directly followed by a low one is a pair and stays.
// Outside strings valid JSON has no backslash, so escapes are found by
// scanning for backslashes alone.
std::string ReplaceLoneSurrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned u = 0;
    if (text[i] != '\\') {
      out += text[i++];
    } else if (i + 1 < text.size() && text[i + 1] == 'u' && HexQuad(text, i + 2, &u) &&
               u >= 0xD800 && u <= 0xDFFF) {
      unsigned low = 0;
      if (u <= 0xDBFF && text.substr(i + 6, 2) == "\\u" && HexQuad(text, i + 8, &low) &&
          low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
      } else {
        out += "\\ufffd";
        i += 6;
      }
    } else {
      out.append(text.substr(i, 2));  // any other escape, kept whole
      i += 2;
    }
  }
  return out;
}

// Parses a line so that its strings are Unicode text for every reader: a
// byte that is not UTF-8 reads as U+FFFD, and so does the escape of a lone
// surrogate, which is valid JSON that the parser itself refuses.
Result<bj::value> ParseLine(std::string_view line) {
  std::string repaired;
  if (!ValidUTF8(line)) {
    repaired = text::ToValidUTF8(line);
    line = repaired;
  }
  auto parsed = json::Parse(line);
  if (parsed) return parsed;
  std::string replaced = ReplaceLoneSurrogates(line);
  return replaced == line ? parsed : json::Parse(replaced);
}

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
    if (!IdText(*id, text)) return std::unexpected(NotAMessage(std::string(kNullId)));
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
