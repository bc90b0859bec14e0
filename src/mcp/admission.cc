#include "mcp/admission.h"

#include "mcp/request_meta.h"
#include "mcp/session.h"
#include "util/base64.h"
#include "util/json_member.h"
#include "util/text.h"

namespace korvel::mcp {
namespace {

using Route = Admission::Route;

Admission Refused(int status, std::string line) {
  return {.route = Route::kRefused, .message = {}, .status = status, .refusal = std::move(line)};
}

// The Base64 sentinel that carries a header value which is no plain ASCII
// text: "=?base64?<value>?=".
constexpr std::string_view kSentinelOpen = "=?base64?";
constexpr std::string_view kSentinelClose = "?=";

// The header value as the body spells it: decoded when it is in the
// sentinel form; nullopt when that form does not hold valid Base64.
std::optional<std::string> HeaderText(std::string_view value) {
  if (value.size() < kSentinelOpen.size() + kSentinelClose.size() ||
      !value.starts_with(kSentinelOpen) || !value.ends_with(kSentinelClose)) {
    return std::string(value);
  }
  return base64::Decode(value.substr(kSentinelOpen.size(),
                                     value.size() - kSentinelOpen.size() - kSentinelClose.size()));
}

// The body value the Mcp-Name header mirrors for method; null for methods
// that carry none.
const boost::json::value* NameSource(const Message& msg) {
  if (msg.method == "tools/call" || msg.method == "prompts/get") {
    return json::MemberOf(msg.params, "name");
  }
  if (msg.method == "resources/read") return json::MemberOf(msg.params, "uri");
  return nullptr;
}

std::string Differs(std::string_view header, std::string_view value, std::string_view body) {
  return std::string(header) + " header value '" + text::Clip(value) +
         "' does not match body value '" + text::Clip(body) + "'";
}

// Why the headers of a stateless request do not mirror its body; nullopt
// when they do.
std::optional<std::string> HeaderFault(const Message& msg, const PostHeaders& headers) {
  if (headers.version.empty()) return "MCP-Protocol-Version header is missing";
  if (auto asked = RequestedVersion(msg.params); asked && *asked != headers.version) {
    return Differs("MCP-Protocol-Version", headers.version, *asked);
  }
  if (headers.method.empty()) return "Mcp-Method header is missing";
  if (headers.method != msg.method) return Differs("Mcp-Method", headers.method, msg.method);
  const boost::json::value* source = NameSource(msg);
  if (!source || !source->is_string()) return std::nullopt;
  std::string_view body = source->get_string();
  if (!headers.has_name) return "Mcp-Name header is missing";
  std::optional<std::string> name = HeaderText(headers.name);
  if (!name) return "Mcp-Name header value is not valid Base64 between =?base64? and ?=";
  if (*name != body) return Differs("Mcp-Name", *name, body);
  return std::nullopt;
}

// A request of the stateless era: refused when its headers, its _meta or
// its method are not what its revision asks, else served alone.
Admission AdmitStateless(Message msg, const PostHeaders& headers) {
  if (auto fault = HeaderFault(msg, headers)) {
    return Refused(400, ErrorLine(msg.id, {kHeaderMismatch, "Header mismatch: " + *fault}));
  }
  if (!FindRevision(headers.version)) {
    return Refused(400, UnsupportedVersionLine(msg.id, headers.version));
  }
  auto served = StatelessRevision(msg);
  if (!served) return Refused(served.error().http_status, std::move(served.error().line));
  if (!Session::Offers(msg.method, **served)) {
    return Refused(404, ErrorLine(msg.id, {kMethodNotFound,
                                           "Method " + text::Clip(msg.method) + " not found"}));
  }
  return {.route = Route::kAlone, .message = std::move(msg), .status = 200, .refusal = {}};
}

}  // namespace

Admission Admit(std::string_view body, const PostHeaders& headers) {
  auto msg = DecodeMessage(body);
  if (!msg) return Refused(400, ErrorLine(msg.error().id, msg.error().error));
  const Revision* named = headers.version.empty() ? nullptr : FindRevision(headers.version);
  const bool request = msg->kind == Message::Kind::kRequest;
  if (request && ((named && named->stateless) || NamesStatelessEra(*msg))) {
    return AdmitStateless(std::move(*msg), headers);
  }
  if (!headers.version.empty() && !named) {
    return Refused(
        400, ErrorLine(kNullId, {kInvalidRequest, "Bad Request: Unsupported protocol version"}));
  }
  Route route = Route::kInSession;
  if (!headers.names_session && !request &&
      ((named && named->stateless) || RequestedVersion(msg->params))) {
    // Notifications (a cancellation, say) change nothing of a request that
    // stands alone.
    route = Route::kIgnored;
  } else if (!headers.names_session && request && msg->method == "initialize") {
    route = Route::kOpensSession;
  }
  return {.route = route, .message = std::move(*msg), .status = 200, .refusal = {}};
}

}  // namespace korvel::mcp
