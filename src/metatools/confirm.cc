/*
 * Decides from the mode and from the operation's method or native annotations whether a call needs
 * consent, and if so returns a gate that the dispatcher runs with the built method and target. The
 * gate asks through the request's confirmer and turns each consent outcome into either no answer,
 * which lets the request go, or an error result. It records a stop through the optional flag.
 */
#include "metatools/confirm.h"

#include <string>

#include "metatools/annotations.h"

namespace korvel::metatools {

using catalog::Operation;

// Under kWrites only GET and HEAD pass unasked, so OPTIONS is confirmed; under kDestructive an
// unset destructive annotation counts as false.
bool NeedsConfirmation(ConfirmCalls mode, const Operation& op) {
  const std::string& method = op.spec.method;
  switch (mode) {
    case ConfirmCalls::kNone:
      return false;
    case ConfirmCalls::kDestructive:
      return method == "DELETE" || NativeAnnotations(op).destructive.value_or(false);
    case ConfirmCalls::kWrites:
      return method != "GET" && method != "HEAD";
  }
  // Reached only for a mode value outside the enumerators.
  return false;
}

namespace {

// The answer to a call that consent stops; nullopt for one that goes ahead.
std::optional<mcp::ToolResult> Stopped(mcp::Consent consent, const std::string& call) {
  switch (consent) {
    case mcp::Consent::kAccepted:
      return std::nullopt;
    case mcp::Consent::kDeclined:
      return mcp::ToolResult::Error("The person declined " + call +
                                    "; nothing was sent to the API.");
    case mcp::Consent::kCancelled:
      return mcp::ToolResult::Error("The person dismissed the confirmation of " + call +
                                    "; nothing was sent to the API.");
    case mcp::Consent::kUnavailable:
      return mcp::ToolResult::Error(
          call +
          " needs the person's confirmation (KORVEL_CONFIRM), which this client "
          "cannot ask for (it offers no elicitation); nothing was sent to the API.");
    case mcp::Consent::kTimedOut:
      return mcp::ToolResult::Error("The confirmation of " + call +
                                    " was not answered in time; nothing was sent to the API.");
    case mcp::Consent::kPending:
      break;
  }
  // The session answers with the question itself.
  return mcp::ToolResult::Error("The person is asked to confirm " + call + ".");
}

}  // namespace

dispatcher::SendGate ConfirmGate(ConfirmCalls mode, const Operation& op, const Context& ctx,
                                 const mcp::CallRequest& req, bool* stopped) {
  if (!NeedsConfirmation(mode, op)) return nullptr;
  // Captures by reference, hence the lifetime rule in the header; the call text reads like
  // listItems (GET /items).
  return [&op, &ctx, &req, stopped](const std::string& method, const std::string& target) {
    const std::string call = op.spec.name + " (" + method + " " + target + ")";
    const mcp::Consent consent = req.confirmer
                                     ? req.confirmer->Confirm(ctx, "Send " + call + " to the API?")
                                     : mcp::Consent::kUnavailable;
    std::optional<mcp::ToolResult> answer = Stopped(consent, call);
    // Any stop sets the flag, including kPending, where the question is still open.
    if (answer && stopped) *stopped = true;
    return answer;
  };
}

}  // namespace korvel::metatools
