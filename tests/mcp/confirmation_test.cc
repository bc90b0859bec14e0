// The pieces of a confirmation that the wire tests reach only in part: the
// signed state of a stateless call and what it is bound to, reading an
// elicitation answer, and which declared capabilities can be asked.
#include "mcp/confirmation.h"

#include <gtest/gtest.h>

namespace korvel::mcp {
namespace {

namespace bj = boost::json;
using std::chrono::system_clock;

// The header fields become the caller's credentials. The arguments are parsed from the given text.
CallRequest Call(std::string name, std::string_view arguments, Headers fields = {}) {
  return {.name = std::move(name),
          .arguments = bj::parse(arguments),
          .credentials = {.fields = std::move(fields)}};
}

// Each case changes one thing the state is bound to: the arguments, the tool name, the caller's
// Authorization header, the time, or the state text itself.
TEST(ConfirmationStateTest, HoldsOnlyForTheCallItWasIssuedForUntilItExpires) {
  const auto now = system_clock::now();
  const CallRequest issued = Call("callOperation", R"({"name":"deletePet","arguments":{"id":7}})",
                                  {{"Authorization", "Bearer alice"}});
  // The state expires one minute after now, so the "expired" case, checked two minutes on, is past
  // it.
  const std::string state = SignState(CallBinding(issued), now + std::chrono::minutes(1));
  std::string altered = state;
  // Setting the last character to 'b' when it is 'a', and to 'a' otherwise, guarantees the
  // character really changes.
  altered.back() = altered.back() == 'a' ? 'b' : 'a';
  // The text before the first '.' is read as a decimal expiry. Raising it by 1000, say 500 to
  // 1500, while keeping the rest unchanged must fail, so the expiry is covered by what follows the
  // '.'.
  const std::string later_expiry =
      std::to_string(std::stoull(state.substr(0, state.find('.'))) + 1000) +
      state.substr(state.find('.'));
  struct Case {
    const char* name;
    std::string state;
    CallRequest call;
    system_clock::time_point at;
    bool holds;
  } cases[] = {
      {"as issued", state, issued, now, true},
      {"other arguments", state,
       Call("callOperation", R"({"name":"deletePet","arguments":{"id":8}})",
            {{"Authorization", "Bearer alice"}}),
       now, false},
      {"other tool", state,
       Call("deletePet", R"({"name":"deletePet","arguments":{"id":7}})",
            {{"Authorization", "Bearer alice"}}),
       now, false},
      {"other caller", state,
       Call("callOperation", R"({"name":"deletePet","arguments":{"id":7}})",
            {{"Authorization", "Bearer bob"}}),
       now, false},
      {"expired", state, issued, now + std::chrono::minutes(2), false},
      {"altered MAC", altered, issued, now, false},
      {"expiry moved", later_expiry, issued, now, false},
      {"empty", "", issued, now, false},
      {"no MAC", state.substr(0, state.find('.')), issued, now, false},
      {"not a number", "soon" + state.substr(state.find('.')), issued, now, false},
  };
  // Every case builds its binding from its own call and is checked at its own time.
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyState(c.state, CallBinding(c.call), c.at), c.holds) << c.name;
  }
}

// Only "accept" with confirm exactly true gives kAccepted. The other accept answers, and "decline"
// even with confirm true, give kDeclined. An unknown action, a missing action or a non-object
// gives nullopt.
TEST(ConfirmationAnswerTest, OnlyAYesLetsTheCallGo) {
  struct Case {
    const char* answer;
    std::optional<Consent> consent;
  } cases[] = {
      {R"({"action":"accept","content":{"confirm":true}})", Consent::kAccepted},
      {R"({"action":"accept","content":{"confirm":false}})", Consent::kDeclined},
      {R"({"action":"accept","content":{"confirm":"yes"}})", Consent::kDeclined},
      {R"({"action":"accept"})", Consent::kDeclined},
      {R"({"action":"decline","content":{"confirm":true}})", Consent::kDeclined},
      {R"({"action":"cancel"})", Consent::kCancelled},
      {R"({"action":"maybe"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(12345)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsentOf(bj::parse(c.answer)), c.consent) << c.answer;
}

// An elicitation object that is empty or that offers "form" is asked. Offering only "url", a
// non-object elicitation, or no elicitation at all is not.
TEST(ConfirmationAnswerTest, FormsAreAskedOfClientsThatOfferThem) {
  struct Case {
    const char* capabilities;
    bool asks;
  } cases[] = {
      {R"({"elicitation":{}})", true},
      {R"({"elicitation":{"form":{}}})", true},
      {R"({"elicitation":{"form":{},"url":{}}})", true},
      {R"({"elicitation":{"url":{}}})", false},
      {R"({"elicitation":true})", false},
      {R"({"sampling":{}})", false},
  };
  for (const Case& c : cases) {
    // The parsed value is kept in a local so that the pointer passed in stays valid; a null
    // pointer must give false.
    const bj::value capabilities = bj::parse(c.capabilities);
    EXPECT_EQ(ElicitsForms(&capabilities), c.asks) << c.capabilities;
  }
  EXPECT_FALSE(ElicitsForms(nullptr));
}

}  // namespace
}  // namespace korvel::mcp
