/*
 * Builds and checks the parts of a yes-or-no confirmation asked of the person before a call is
 * sent: the elicitation parameters with one boolean confirm field, the reading of the client's
 * answer, whether the client's capabilities allow form elicitation, and a signed state that ties a
 * call to an expiry. SignState and VerifyState share an HMAC-SHA256 key drawn at random once per
 * process, and CallBinding gives both the same text for a call, so a state verifies only for the
 * same name, arguments and credential fields, and only until its expiry. InputRequiredResult wraps
 * the elicitation and the state into a stateless input-required result.
 */
#include "mcp/confirmation.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "util/json_member.h"
#include "util/json_text.h"
#include "util/number.h"
#include "util/text.h"

namespace korvel::mcp {
namespace {

namespace bj = boost::json;
using std::chrono::system_clock;

constexpr std::string_view kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

// The field the person answers: yes sends the request, no sends nothing.
constexpr std::string_view kRequestedSchema =
    R"({"type":"object","properties":{"confirm":{"type":"boolean","title":"Send it",)"
    R"("description":"Yes sends this request to the API; no sends nothing."}},)"
    R"("required":["confirm"]})";

using Key = std::array<unsigned char, 32>;

// Drawn once per process: a state signed before a restart is not honoured
// after it.
const Key& StateKey() {
  // A static local is initialized once even when the first calls race, so every caller gets the
  // same key; a failed draw throws instead of signing with an unset key.
  static const Key key = [] {
    Key k;
    if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) {
      throw std::runtime_error("cannot draw a random key for confirmation state");
    }
    return k;
  }();
  return key;
}

// The MAC of a state: HMAC-SHA256 of "<expiry>\n<binding>", in hex.
std::string Mac(std::string_view expiry, std::string_view binding) {
  std::string data(expiry);
  data += '\n';
  data += binding;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const Key& key = StateKey();
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &size)) {
    // An empty MAC never matches: VerifyState rejects an empty expected value, so a failed HMAC
    // never verifies a state.
    return "";
  }
  return text::Hex(std::string_view(reinterpret_cast<const char*>(mac), size));
}

uint64_t Millis(system_clock::time_point t) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

}  // namespace

std::string ElicitParams(std::string_view message, bool with_mode) {
  std::string out = "{";
  // InputRequiredResult asks for the mode field; callers passing false leave it out.
  if (with_mode) out += R"("mode":"form",)";
  out += R"("message":)";
  json::AppendQuoted(out, message, /*escape_html=*/false);
  out += R"(,"requestedSchema":)";
  out += kRequestedSchema;
  return out + "}";
}

std::optional<Consent> ConsentOf(const bj::value& result) {
  const bj::object* obj = result.if_object();
  const bj::value* action = obj ? obj->if_contains("action") : nullptr;
  if (!action || !action->is_string()) return std::nullopt;
  const bj::string& said = action->get_string();
  if (said == "accept") {
    const bj::value* content = obj->if_contains("content");
    const bj::value* yes = content ? json::MemberOf(*content, "confirm") : nullptr;
    // An accept counts only when content.confirm is the boolean true; an accept whose confirm is
    // false, missing or not a boolean is a decline.
    return yes && yes->is_bool() && yes->get_bool() ? Consent::kAccepted : Consent::kDeclined;
  }
  if (said == "decline") return Consent::kDeclined;
  if (said == "cancel") return Consent::kCancelled;
  // Any other action, or a missing or non-string one, is no answer at all.
  return std::nullopt;
}

bool ElicitsForms(const bj::value* capabilities) {
  const bj::value* elicitation =
      capabilities ? json::MemberOf(*capabilities, "elicitation") : nullptr;
  const bj::object* modes = elicitation ? elicitation->if_object() : nullptr;
  if (!modes) return false;
  // An elicitation object naming neither mode counts as form, one naming only url does not: {}
  // gives true, {"url":{}} false, {"form":{},"url":{}} true; a non-object elicitation gives false.
  return modes->contains("form") || !modes->contains("url");
}

const bj::value* RequestCapabilities(const bj::value& params) {
  const bj::value* meta = json::MemberOf(params, "_meta");
  return meta ? json::MemberOf(*meta, kCapabilitiesKey) : nullptr;
}

std::string CallBinding(const CallRequest& call) {
  bj::array fields;
  for (const auto& [name, value] : call.credentials.fields) fields.push_back({name, value});
  // Serialises the tool name, the arguments, and each credential field's name and value, so a
  // change to any of them changes the binding and the state no longer verifies.
  return bj::serialize(bj::array{bj::value(call.name), call.arguments, std::move(fields)});
}

std::string SignState(std::string_view binding, system_clock::time_point expires) {
  const std::string expiry = std::to_string(Millis(expires));
  // The state is the expiry in milliseconds since the epoch, a dot, then the hex MAC of that same
  // expiry text and the binding: an expiry of 5000 gives "5000." followed by the MAC.
  return expiry + "." + Mac(expiry, binding);
}

bool VerifyState(std::string_view state, std::string_view binding, system_clock::time_point now) {
  const size_t dot = state.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view expiry = state.substr(0, dot);
  const std::string_view mac = state.substr(dot + 1);
  auto until = text::ParseWhole<uint64_t>(expiry);
  // The state still holds at the very millisecond it names: with until 5000 it verifies at 5000
  // and fails at 5001; an expiry that is not all digits fails.
  if (!until || *until < Millis(now)) return false;
  const std::string want = Mac(expiry, binding);
  // The size check comes first because CRYPTO_memcmp compares only want.size() bytes; that
  // comparison takes the same time wherever the bytes differ.
  return !want.empty() && mac.size() == want.size() &&
         CRYPTO_memcmp(mac.data(), want.data(), want.size()) == 0;
}

std::string InputRequiredResult(std::string_view message, std::string_view state,
                                std::string_view name, std::string_view version) {
  // The single input request, keyed by kConfirmInput, is an elicitation/create with the form-mode
  // parameters; requestState carries the signed state back to the client next to it.
  std::string out = R"({"inputRequests":{)";
  json::AppendQuoted(out, kConfirmInput, false);
  out += R"(:{"method":"elicitation/create","params":)";
  out += ElicitParams(message, /*with_mode=*/true);
  out += R"(}},"requestState":)";
  json::AppendQuoted(out, state, false);
  out += "}";
  return StatelessInputRequired(out, name, version);
}

}  // namespace korvel::mcp
