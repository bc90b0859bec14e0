#include "mcp/admission.h"

#include "util/text.h"

namespace korvel::mcp {
namespace {

Admission Refused(std::string line) {
  return {.route = Admission::Route::kRefused, .message = {}, .refusal = std::move(line)};
}

// The -32020 answer when the header and the body name different versions,
// or the header names a stateless revision and the body names none; nullopt
// when they agree.
std::optional<std::string> VersionMismatch(const Message& msg, std::string_view header) {
  if (header.empty()) return std::nullopt;
  std::optional<std::string> asked = RequestedVersion(msg.params);
  std::string why;
  if (asked && *asked != header) {
    why = "MCP-Protocol-Version header value '" + std::string(header) +
          "' does not match body value '" + text::Clip(*asked) + "'";
  } else if (!asked && msg.kind == Message::Kind::kRequest && FindRevision(header)->stateless &&
             msg.method != "server/discover") {
    why = "MCP-Protocol-Version header value '" + std::string(header) +
          "' has no match in the body: params._meta names no "
          "io.modelcontextprotocol/protocolVersion";
  } else {
    return std::nullopt;
  }
  return ErrorLine(msg.kind == Message::Kind::kRequest ? msg.id : std::string(kNullId),
                   {kHeaderMismatch, "Header mismatch: " + why});
}

// Whether a message without a session belongs to a stateless revision: its
// header or its _meta names one, or it is the probe that asks which
// revisions are spoken.
bool Stateless(const Message& msg, std::string_view header) {
  const Revision* named = header.empty() ? nullptr : FindRevision(header);
  return (named && named->stateless) || RequestedVersion(msg.params).has_value() ||
         msg.method == "server/discover";
}

}  // namespace

Admission Admit(std::string_view body, const PostHeaders& headers) {
  auto msg = DecodeMessage(body);
  if (!msg) return Refused(ErrorLine(msg.error().id, msg.error().error));
  if (auto mismatch = VersionMismatch(*msg, headers.version)) return Refused(std::move(*mismatch));
  using Route = Admission::Route;
  Route route = Route::kInSession;
  if (!headers.names_session && Stateless(*msg, headers.version)) {
    if (!headers.method.empty() && headers.method != msg->method) {
      return Refused(ErrorLine(
          kNullId, {kInvalidRequest, "Bad Request: Mcp-Method does not match the message"}));
    }
    // Notifications (a cancellation, say) change nothing of a request that
    // stands alone.
    route = msg->kind == Message::Kind::kRequest ? Route::kAlone : Route::kIgnored;
  } else if (!headers.names_session && msg->kind == Message::Kind::kRequest &&
             msg->method == "initialize") {
    route = Route::kOpensSession;
  }
  return {.route = route, .message = std::move(*msg), .refusal = {}};
}

}  // namespace korvel::mcp
