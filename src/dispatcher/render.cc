#include "dispatcher/render.h"

#include <optional>

#include "util/json_text.h"
#include "util/text.h"

namespace korvel::dispatcher {
namespace {

constexpr std::string_view kDash = " \xE2\x80\x94 ";  // space, U+2014, space

// The upstream's error body. Fields stay empty when absent or null.
struct ErrorBody {
  std::string code;
  std::string message;
  std::string suggestion;
};

// The field a member name reads into: the exact name first, else the name
// without regard to case. Null when the member is not one of ours.
std::string* FieldFor(ErrorBody& e, std::string_view key) {
  std::pair<std::string_view, std::string*> fields[] = {
      {"code", &e.code}, {"message", &e.message}, {"suggestion", &e.suggestion}};
  for (auto& [name, field] : fields) {
    if (key == name) return field;
  }
  for (auto& [name, field] : fields) {
    if (text::EqualFold(key, name)) return field;
  }
  return nullptr;
}

// Reads body as an error body. Fails (nullopt) when it is not a JSON object
// or when one of our members holds anything but a string or null.
std::optional<ErrorBody> ReadErrorBody(std::string_view body) {
  auto parsed = json::Parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  ErrorBody e;
  // Members apply in document order, so a later spelling of a name wins.
  for (const auto& member : parsed->get_object()) {
    std::string* field = FieldFor(e, member.key());
    if (field == nullptr || member.value().is_null()) continue;
    if (!member.value().is_string()) return std::nullopt;
    *field = std::string(member.value().get_string());
  }
  return e;
}

}  // namespace

mcp::ToolResult SuccessResult(const http::HttpResponse& resp) {
  if (text::TrimSpace(resp.body).empty())
    return mcp::ToolResult::Text("OK (" + resp.status_text + ")");
  if (IsJSON(resp.Header("Content-Type"))) return mcp::ToolResult::Text(PrettyJSON(resp.body));
  return mcp::ToolResult::Text(resp.body);
}

mcp::ToolResult ApiErrorResult(const http::HttpResponse& resp) {
  auto e = ReadErrorBody(resp.body);
  if (!e || e->code.empty()) {
    return mcp::ToolResult::Error("api error: " + resp.status_text + std::string(kDash) +
                                  resp.body);
  }
  std::string text = "[" + e->code + "] " + e->message;
  if (!e->suggestion.empty()) text += std::string(kDash) + e->suggestion;
  return mcp::ToolResult::Error(std::move(text));
}

bool IsJSON(std::string_view content_type) {
  return text::ToLower(content_type).find("json") != std::string::npos;
}

std::string PrettyJSON(std::string_view body) { return json::Pretty(body); }

}  // namespace korvel::dispatcher
