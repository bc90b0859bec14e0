// KORVEL_CONFIRM over standard input/output: the calls it names are sent
// only once the person says yes, asked with elicitation/create (2025-06-18)
// or in the call's answer, with signed state, for the client's retry
// (2026-07-28); counted on the upstream side.
#include <string>
#include <vector>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

namespace bj = boost::json;

// Four operations: two on /pets and two on /pets/{id}, whose id path parameter is declared once on
// the path item and is an integer.
constexpr char kPets[] = R"({"openapi":"3.0.0","paths":{
  "/pets":{"get":{"operationId":"listPets"},"post":{"operationId":"createPet"}},
  "/pets/{id}":{"parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"integer"}}],
    "delete":{"operationId":"deletePet"},"put":{"operationId":"updatePet"}}}})";

// Client capabilities that offer elicitation; they are used both in initialize and in the _meta of
// stateless calls.
constexpr char kElicits[] = R"({"elicitation":{}})";

// A pet API whose every operation answers {}.
class PetApi {
 public:
  // Every method and path the tests call is answered, for pets 42 and 43, so each call that
  // reaches the API succeeds with {} and is counted.
  PetApi() {
    api_.SetDocument(kPets);
    auto ok = [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    };
    for (const char* method : {"GET", "POST"}) api_.Handle(method, "/pets", ok);
    for (const char* method : {"DELETE", "PUT"}) {
      for (const char* id : {"/pets/42", "/pets/43"}) api_.Handle(method, id, ok);
    }
  }
  // The operation requests, the description's fetch left out.
  size_t calls() const {
    size_t n = 0;
    for (const auto& r : api_.requests()) n += r.path != "/openapi.json";
    return n;
  }
  const FakeUpstream& upstream() const { return api_; }

 private:
  FakeUpstream api_;
};

// deletePet is a native tool too (KORVEL_TOOLS).
std::unique_ptr<Subprocess> Serve(const PetApi& api, const std::string& confirm,
                                  const std::string& timeout = "") {
  // Both settings are unset first so none leaks in from the runner's environment. KORVEL_CONFIRM
  // is set again only when confirm is non-empty, which lets a case run with the default.
  Subprocess::Options opts;
  opts.unset_env = {"KORVEL_SPEC_URL", "KORVEL_CONFIRM"};
  opts.env["KORVEL_API_URL"] = api.upstream().url();
  // With deletePet as a native tool, the tests can compare it with the same operation reached
  // through callOperation.
  opts.env["KORVEL_TOOLS"] = "deletePet";
  if (!confirm.empty()) opts.env["KORVEL_CONFIRM"] = confirm;
  if (!timeout.empty()) opts.env["KORVEL_CALL_TIMEOUT"] = timeout;
  return Subprocess::Start(KORVEL_MCP_BINARY, opts);
}

// Once the description is in: the native tool is then registered before
// the client initializes, without a tools/list_changed notice.
void Initialize(Subprocess& p, const std::string& capabilities) {
  // Waits for the description to load. Request sends initialize and reads its answer; the
  // initialized notification has no id, so nothing answers it.
  EXPECT_TRUE(p.WaitForStderr("; loaded ")) << p.Stderr();
  Request(p, R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
             R"("2025-06-18","capabilities":)" +
                 capabilities + R"(,"clientInfo":{"name":"t","version":"1"}}})");
  p.WriteLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

// A callOperation of op; the native tool itself when op is "native".
std::string CallLine(int id, const std::string& op, int pet) {
  // For example, CallLine(3, "updatePet", 42) gives a tools/call with id 3 whose arguments are
  // {"name":"updatePet","arguments":{"id":42}}; the native form puts {"id":42} straight into the
  // tool's arguments.
  const std::string head =
      R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":)";
  if (op == "native") {
    return head + R"({"name":"deletePet","arguments":{"id":)" + std::to_string(pet) + "}}}";
  }
  return head + R"({"name":"callOperation","arguments":{"name":")" + op +
         R"(","arguments":{"id":)" + std::to_string(pet) + "}}}}";
}

std::string TextOf(const bj::value& answer) {
  // Gives the first content item's text when the message has a result with content. Any other
  // message, such as an error or an input_required result, comes back serialized whole, so a
  // mismatch shows what arrived.
  const bj::value* text = answer.is_object() ? answer.as_object().if_contains("result") : nullptr;
  if (!text || !text->as_object().contains("content")) return bj::serialize(answer);
  return std::string(text->at("content").at(0).at("text").as_string());
}

TEST(ConfirmE2E, SettingNamesWhichCallsAreConfirmed) {
  // A client that cannot be asked shows which calls need asking: those
  // are refused, the others sent.
  const std::string refused =
      " needs the person's confirmation (KORVEL_CONFIRM), which this client cannot ask for (it "
      "offers no elicitation); nothing was sent to the API.";
  struct Case {
    std::string confirm;
    std::vector<std::pair<std::string, bool>> asked;  // operation, whether confirmed
  };
  // The empty setting leaves KORVEL_CONFIRM unset and confirms nothing, like none. destructive
  // asks for deletePet and updatePet, through callOperation and through the native tool alike.
  // writes asks for createPet too, and listPets is asked for in neither.
  const std::vector<Case> cases = {
      {"", {{"deletePet", false}, {"updatePet", false}, {"native", false}}},
      {"none", {{"deletePet", false}}},
      {"destructive",
       {{"deletePet", true},
        {"updatePet", true},
        {"native", true},
        {"createPet", false},
        {"listPets", false}}},
      {"writes",
       {{"deletePet", true}, {"updatePet", true}, {"createPet", true}, {"listPets", false}}},
  };
  for (const Case& c : cases) {
    PetApi api;
    auto p = Serve(api, c.confirm);
    ASSERT_TRUE(p);
    // The client offers no elicitation, so every call that needs confirming is refused with the
    // refused text.
    Initialize(*p, "{}");
    int id = 1;
    size_t sent = 0;
    for (const auto& [op, confirmed] : c.asked) {
      const std::string text = TextOf(Request(*p, CallLine(id++, op, 42)));
      if (confirmed) {
        EXPECT_TRUE(text.ends_with(refused)) << c.confirm << " " << op << ": " << text;
      } else {
        ++sent;
        EXPECT_EQ(text, "{}") << c.confirm << " " << op;
      }
      // The count is checked after every call, so a refused call that reached the API would show
      // at once.
      EXPECT_EQ(api.calls(), sent) << c.confirm << " " << op;
    }
  }
}

TEST(ConfirmE2E, BadSettingStopsStartUp) {
  PetApi api;
  // A value other than none, destructive or writes ends the process with status 1.
  auto p = Serve(api, "always");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->WaitForStderr("config: KORVEL_CONFIRM must be none, destructive or writes\n"))
      << p->Stderr();
  EXPECT_EQ(p->Wait(), 1);
}

TEST(ConfirmE2E, ElicitationAnswerDecidesWhetherTheCallIsSent) {
  struct Case {
    const char* name;
    std::string answer;  // the client's answer to elicitation/create, after its id
    std::string text;    // the call's answer; "{}" when it was sent
  };
  const std::string call = "deletePet (DELETE /pets/42)";
  // An accept whose confirm is false counts as a decline, and an error in place of a result counts
  // as a dismissal, like cancel.
  const std::vector<Case> cases = {
      {"yes", R"("result":{"action":"accept","content":{"confirm":true}})", "{}"},
      {"accepted no", R"("result":{"action":"accept","content":{"confirm":false}})",
       "The person declined " + call + "; nothing was sent to the API."},
      {"decline", R"("result":{"action":"decline"})",
       "The person declined " + call + "; nothing was sent to the API."},
      {"cancel", R"("result":{"action":"cancel"})",
       "The person dismissed the confirmation of " + call + "; nothing was sent to the API."},
      {"error", R"("error":{"code":-32601,"message":"no"})",
       "The person dismissed the confirmation of " + call + "; nothing was sent to the API."},
  };
  PetApi api;
  auto p = Serve(api, "destructive");
  ASSERT_TRUE(p);
  Initialize(*p, kElicits);
  size_t sent = 0;
  int id = 1;
  // The cases run in one process against one API, so sent carries the running count and each call
  // uses the next id.
  for (const Case& c : cases) {
    p->WriteLine(CallLine(id, "deletePet", 42));
    // The server asks before it sends: the next message is its elicitation/create request, not the
    // call's answer.
    bj::value asked = ReadMessage(*p);
    ASSERT_TRUE(asked.is_object()) << c.name;
    ASSERT_EQ(asked.at("method"), "elicitation/create") << c.name << ": " << bj::serialize(asked);
    EXPECT_EQ(api.calls(), sent) << c.name << ": nothing sent while asking";
    const bj::object& params = asked.at("params").as_object();
    EXPECT_EQ(params.at("message").as_string(), "Send " + call + " to the API?");
    EXPECT_FALSE(params.contains("mode")) << "2025-06-18 names no mode";
    EXPECT_EQ(params.at("requestedSchema").at("properties").at("confirm").at("type"), "boolean");
    // The client's answer echoes the id that the server chose for its request, serialized as it
    // came, whatever its type.
    p->WriteLine(R"({"jsonrpc":"2.0","id":)" + bj::serialize(asked.at("id")) + "," + c.answer +
                 "}");
    bj::value answer = ReadMessage(*p);
    EXPECT_EQ(answer.at("id"), id) << c.name;
    EXPECT_EQ(TextOf(answer), c.text) << c.name;
    if (c.text == "{}") ++sent;
    EXPECT_EQ(api.calls(), sent) << c.name;
    ++id;
  }
}

TEST(ConfirmE2E, ConfirmationCountsAgainstTheCallTimeout) {
  PetApi api;
  auto p = Serve(api, "destructive", "1");
  ASSERT_TRUE(p);
  Initialize(*p, kElicits);
  // With a timeout of 1 s and no answer to the question, the next message is the call's own
  // answer, saying that the wait ran out.
  p->WriteLine(CallLine(1, "deletePet", 42));
  bj::value asked = ReadMessage(*p);
  ASSERT_EQ(asked.at("method"), "elicitation/create");
  bj::value answer = ReadMessage(*p);
  EXPECT_EQ(TextOf(answer),
            "call timed out after 1 s (KORVEL_CALL_TIMEOUT) while it waited for the person to "
            "confirm it; it was never sent to the API.");
  // A yes that comes too late sends nothing.
  p->WriteLine(R"({"jsonrpc":"2.0","id":)" + bj::serialize(asked.at("id")) +
               R"(,"result":{"action":"accept","content":{"confirm":true}}})");
  // The late yes is written before listPets, and the answer read next is listPets's {}; only that
  // one request reaches the API.
  EXPECT_EQ(TextOf(Request(*p, CallLine(2, "listPets", 0))), "{}");
  EXPECT_EQ(api.calls(), 1u);
}

// The stateless revision: the question comes as the call's answer, and the
// retry brings the answer back with the state.
std::string StatelessCall(int id, int pet, const std::string& capabilities,
                          const std::string& retry = "") {
  // No initialize comes first: the protocol version and the client's capabilities ride in
  // params._meta of each call, and retry is placed in params after arguments.
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":)"
         R"("2026-07-28","io.modelcontextprotocol/clientCapabilities":)" +
         capabilities +
         R"(},"name":"callOperation","arguments":{"name":"deletePet","arguments":{"id":)" +
         std::to_string(pet) + "}}" + retry + "}}";
}

// For example, Retry("s", kYes) gives ,"requestState":"s","inputResponses":{"confirm":...} with
// kYes as the value. An empty answer leaves inputResponses out, and the key confirm matches the
// key of the server's inputRequests.
std::string Retry(const std::string& state, const std::string& answer) {
  std::string out = R"(,"requestState":)" + bj::serialize(bj::value(state));
  if (!answer.empty()) out += R"(,"inputResponses":{"confirm":)" + answer + "}";
  return out;
}

constexpr char kYes[] = R"({"action":"accept","content":{"confirm":true}})";

TEST(ConfirmE2E, StatelessCallAsksInItsAnswerAndRunsOnTheRetry) {
  PetApi api;
  auto p = Serve(api, "destructive");
  ASSERT_TRUE(p);
  // The first call carries no state, so the server answers with input_required: the question under
  // inputRequests.confirm in form mode, and a requestState to bring back. The API has seen
  // nothing.
  bj::value first = Request(*p, StatelessCall(1, 42, kElicits));
  const bj::object& result = first.at("result").as_object();
  ASSERT_EQ(result.at("resultType"), "input_required") << bj::serialize(first);
  const bj::value& asked = result.at("inputRequests").at("confirm");
  EXPECT_EQ(asked.at("method"), "elicitation/create");
  EXPECT_EQ(asked.at("params").at("mode"), "form");
  EXPECT_EQ(asked.at("params").at("message"), "Send deletePet (DELETE /pets/42) to the API?");
  const std::string state(result.at("requestState").as_string());
  EXPECT_EQ(api.calls(), 0u);

  const std::string bad_state =
      "Invalid params: requestState was not issued for this call, was altered or has expired";
  struct Case {
    const char* name;
    std::string line;
    std::string answer;  // the error's message, or the result's text
  };
  std::string tampered = state;
  // The last character is flipped to '1' when it is '0' and to '0' otherwise, so the tampered
  // state always differs from the one issued.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  // The same state serves every case. One issued for pet 42 is refused for pet 43, and a decline
  // does not use it up, since the final yes with it is sent. A missing answer or a missing state
  // asks again, and a valid state with a yes is still refused when the retry's capabilities offer
  // no elicitation.
  const std::vector<Case> cases = {
      {"state of another call", StatelessCall(2, 43, kElicits, Retry(state, kYes)), bad_state},
      {"altered state", StatelessCall(3, 42, kElicits, Retry(tampered, kYes)), bad_state},
      {"answers not an object",
       StatelessCall(4, 42, kElicits, R"(,"requestState":"x","inputResponses":null)"),
       "Invalid params: inputResponses must be an object"},
      {"no answer yet", StatelessCall(5, 42, kElicits, Retry(state, "")), "input_required"},
      {"answer without state",
       StatelessCall(6, 42, kElicits, std::string(R"(,"inputResponses":{"confirm":)") + kYes + "}"),
       "input_required"},
      {"declined", StatelessCall(7, 42, kElicits, Retry(state, R"({"action":"decline"})")),
       "The person declined deletePet (DELETE /pets/42); nothing was sent to the API."},
      {"no elicitation", StatelessCall(8, 42, "{}", Retry(state, kYes)),
       "deletePet (DELETE /pets/42) needs the person's confirmation (KORVEL_CONFIRM), which this "
       "client cannot ask for (it offers no elicitation); nothing was sent to the API."},
      {"yes", StatelessCall(9, 42, kElicits, Retry(state, kYes)), "{}"},
  };
  for (const Case& c : cases) {
    bj::value answer = Request(*p, c.line);
    ASSERT_TRUE(answer.is_object()) << c.name;
    const bj::object& o = answer.as_object();
    std::string got;
    // Rejections come as JSON-RPC errors with code -32602, and a fresh question is reduced to
    // input_required; anything else is a result read by TextOf.
    if (o.contains("error")) {
      EXPECT_EQ(o.at("error").at("code"), -32602) << c.name;
      got = std::string(o.at("error").at("message").as_string());
    } else if (o.at("result").as_object().at("resultType") == "input_required") {
      got = "input_required";
    } else {
      got = TextOf(answer);
    }
    EXPECT_EQ(got, c.answer) << c.name;
    // Only the last case, yes, reaches the API, so the count stays 0 before it and is 1 after it.
    EXPECT_EQ(api.calls(), c.answer == "{}" ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace korvel::testing
