// Start-up over standard input/output while the first read of the
// description is still going on: the protocol is answered at once, the
// meta-tools wait for the read and then answer from what it found.
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

namespace bj = boost::json;

constexpr char kPets[] = R"({"openapi":"3.0.0","paths":{
  "/pets":{"get":{"operationId":"listPets","summary":"List the pets"}},
  "/pets/{id}":{"get":{"operationId":"getPet","summary":"Get one pet",
    "parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"integer"}}]}}}})";

// An upstream whose description is held until Release: the test sees the
// fetch arrive, and decides when and how it is answered.
class HeldDescription {
 public:
  HeldDescription() {
    api_.Handle("GET", "/openapi.json", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      asked_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_; });
      res.status = status_;
      res.set_content(body_, "application/json");
    });
  }
  ~HeldDescription() { Release(503, ""); }

  bool WaitAsked() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(15), [this] { return asked_; });
  }
  void Release(int status, std::string body) {
    std::lock_guard lock(mu_);
    if (released_) return;
    status_ = status;
    body_ = std::move(body);
    released_ = true;
    cv_.notify_all();
  }
  std::string url() const { return api_.url(); }

 private:
  FakeUpstream api_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool asked_ = false;
  bool released_ = false;
  int status_ = 200;
  std::string body_;
};

std::unique_ptr<Subprocess> Serve(const HeldDescription& api, const std::string& spec_url = "") {
  Subprocess::Options opts;
  opts.unset_env = {"KORVEL_SPEC_URL"};
  opts.env["KORVEL_TOOLS"] = "getPet";
  if (spec_url.empty()) {
    opts.env["KORVEL_API_URL"] = api.url();
  } else {
    // The API's address is to come from the description.
    opts.unset_env.push_back("KORVEL_API_URL");
    opts.env["KORVEL_SPEC_URL"] = spec_url;
  }
  return Subprocess::Start(KORVEL_MCP_BINARY, opts);
}

std::string ToolNames(const bj::value& answer) {
  std::string names;
  for (const bj::value& tool : answer.at("result").at("tools").as_array()) {
    names += std::string(tool.at("name").as_string()) + " ";
  }
  return names;
}

constexpr char kMetaTools[] =
    "callOperation describeOperation loadToolset searchOperations unloadToolset ";

std::string CallLine(int id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments +
         "}}";
}

// Reads until the answers to ids 2 and 3 have come, in whichever order, and
// returns their texts; a tool list notification on the way is allowed.
std::pair<std::string, std::string> TextsOf2And3(Subprocess& p) {
  std::string texts[2];
  int got = 0;
  while (got < 2) {
    bj::value m = ReadMessage(p);
    if (!m.is_object()) return {};
    const bj::value* id = m.as_object().if_contains("id");
    if (!id) {
      EXPECT_EQ(m.at("method"), "notifications/tools/list_changed") << bj::serialize(m);
      continue;
    }
    texts[id->to_number<int>() - 2] = m.at("result").at("content").at(0).at("text").as_string();
    ++got;
  }
  return {texts[0], texts[1]};
}

// While the fetch is held, initialize and tools/list are answered; a search
// and a describe sent meanwhile are answered once it is over, from what it
// brought: the operations, or the not-reachable text when it failed.
TEST(FirstLoadE2E, ProtocolAnswersAtOnceAndMetaToolsWaitForTheDescription) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    std::string search;    // the start of the waiting search's answer
    std::string describe;  // the start of the waiting describe's answer
    std::string tools;     // tools/list once the read is over
  };
  const Case cases[] = {
      {"loaded", 200, kPets,
       "2 operation(s):\n  listPets \u2014 GET /pets \u2014 List the pets\n  getPet",
       "getPet  (GET /pets/{id})\nGet one pet\n",
       // The KORVEL_TOOLS tool comes with the description.
       "callOperation describeOperation getPet loadToolset searchOperations unloadToolset "},
      {"failed", 503, "",
       "No operations available yet \u2014 korvel-server is not reachable. It will appear once "
       "the server is up.",
       "Unknown operation \"getPet\".", kMetaTools},
  };
  for (const Case& c : cases) {
    HeldDescription api;
    auto p = Serve(api);
    ASSERT_TRUE(p);
    ASSERT_TRUE(api.WaitAsked()) << c.name;

    EXPECT_NE(Initialize(*p).find(R"("serverInfo":{"name":"korvel-mcp")"), std::string::npos);
    EXPECT_EQ(ToolNames(Exchange(*p, 1, "tools/list", "{}").message), kMetaTools) << c.name;
    p->WriteLine(CallLine(2, "searchOperations", R"({"query":"pet"})"));
    p->WriteLine(CallLine(3, "describeOperation", R"({"name":"getPet"})"));
    api.Release(c.status, c.body);

    auto [search, describe] = TextsOf2And3(*p);
    EXPECT_TRUE(search.starts_with(c.search)) << c.name << ": " << search;
    EXPECT_TRUE(describe.starts_with(c.describe)) << c.name << ": " << describe;
    EXPECT_EQ(ToolNames(Exchange(*p, 4, "tools/list", "{}").message), c.tools) << c.name;
  }
}

// A first description that cannot be used still ends start-up, with status
// 1 and its reason, though a client was answered meanwhile.
TEST(FirstLoadE2E, AnUnusableFirstDescriptionEndsTheProcess) {
  HeldDescription api;
  auto p = Serve(api, api.url() + "/openapi.json");
  ASSERT_TRUE(p);
  ASSERT_TRUE(api.WaitAsked());
  Initialize(*p);
  p->WriteLine(CallLine(2, "searchOperations", "{}"));
  // No "servers": nowhere to send the calls.
  api.Release(200, R"({"openapi":"3.0.0","paths":{}})");
  EXPECT_EQ(p->Wait(), 1);
  const std::string err = p->Stderr();
  EXPECT_NE(err.find("config: the description at " + api.url() +
                     "/openapi.json names no server URL (\"servers\"); set KORVEL_API_URL\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("serve:"), std::string::npos) << err;
}

}  // namespace
}  // namespace korvel::testing
