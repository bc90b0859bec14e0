// The wire pieces of asking the person behind the client to confirm a
// call: the elicitation request with its yes/no field, reading the answer,
// whether a client can be asked, and, for the stateless revision, where
// the question travels in the call's answer and the answer in its retry,
// the signed state that ties the two to one exact call.
#pragma once

#include <boost/json.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/revision.h"
#include "mcp/tool.h"

namespace korvel::mcp {

// The key of the confirmation among a stateless call's inputRequests and
// inputResponses.
inline constexpr std::string_view kConfirmInput = "confirm";

// The params of an elicitation/create asking message, with one required
// yes/no field, "confirm"; with "mode":"form" when with_mode (the
// stateless revision, where requests name their mode).
std::string ElicitParams(std::string_view message, bool with_mode);

// An elicitation result as a consent: accept with "confirm" true is
// kAccepted; accept without it, or decline, kDeclined; cancel kCancelled.
// nullopt for anything that is no elicitation result.
std::optional<Consent> ConsentOf(const boost::json::value& result);

// Whether capabilities (a client's, as declared) let the server ask for a
// form: an "elicitation" object naming "form", or naming no mode at all.
bool ElicitsForms(const boost::json::value* capabilities);

// The client capabilities a stateless request names in its _meta; null
// when there are none.
const boost::json::value* RequestCapabilities(const boost::json::value& params);

// What a stateless call's requestState is bound to: the tool's name, its
// arguments exactly as given, and the credentials the client forwarded
// with it, so that state issued to one caller authorises nothing for
// another. Only its MAC leaves the server.
std::string CallBinding(const CallRequest& call);

// A requestState for the call that binding names, good until expires (on
// the system clock): its expiry and an HMAC-SHA256, under a key drawn at
// random once per process, of the expiry and the binding.
std::string SignState(std::string_view binding, std::chrono::system_clock::time_point expires);

// Whether state was made by SignState for binding and has not expired.
bool VerifyState(std::string_view state, std::string_view binding,
                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The InputRequiredResult of a stateless call that asks message: the
// elicitation request under kConfirmInput and state as its requestState.
std::string InputRequiredResult(std::string_view message, std::string_view state,
                                std::string_view name, std::string_view version);

}  // namespace korvel::mcp
