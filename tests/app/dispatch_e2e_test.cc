// Operation calls through the built binary: upstream bytes that are not
// UTF-8 still make a valid JSON-RPC line, and SIGTERM or the call timeout
// aborts a call that is waiting on a slow upstream.
#include <signal.h>

#include <atomic>
#include <thread>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

constexpr char kDocument[] = R"({"paths":{
  "/blob":{"get":{"operationId":"getBlob"}},
  "/slow":{"get":{"operationId":"slow"}}}})";

TEST(DispatchE2E, InvalidUTF8BodyComesBackAsAValidLine) {
  FakeUpstream up;
  up.SetDocument(kDocument);
  up.Handle("GET", "/blob", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("caf\xc3\xa9 \xff\xfe end"), "text/plain");
  });
  auto p = StartServer(up.url());
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to"));
  Initialize(*p);
  bool is_error = true;
  EXPECT_EQ(CallTool(*p, 1, "callOperation", R"({"name":"getBlob"})", &is_error),
            "caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd end");
  EXPECT_FALSE(is_error);
}

TEST(DispatchE2E, SigtermAbortsACallWaitingOnASlowUpstream) {
  // Declared before the upstream so they outlive its handler threads.
  std::atomic<bool> release{false};
  std::atomic<bool> arrived{false};
  FakeUpstream up;
  up.SetDocument(kDocument);
  up.Handle("GET", "/slow", [&](const httplib::Request&, httplib::Response& res) {
    arrived = true;
    for (int i = 0; i < 300 && !release; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    res.set_content("late", "text/plain");
  });
  auto p = StartServer(up.url());
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to"));
  Initialize(*p);
  p->WriteLine(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"callOperation","arguments":{"name":"slow"}}})");
  for (int i = 0; i < 100 && !arrived; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(arrived);
  ASSERT_TRUE(p->Signal(SIGTERM));
  // The process ends while the upstream is still holding the request.
  EXPECT_EQ(p->Wait(std::chrono::seconds(10)), 1);
  EXPECT_NE(p->Stderr().find(" serve: context canceled\n"), std::string::npos) << p->Stderr();
  release = true;
}

TEST(DispatchE2E, CallTimeoutAbortsACallWaitingOnASlowUpstream) {
  std::atomic<bool> release{false};
  FakeUpstream up;
  up.SetDocument(kDocument);
  up.Handle("GET", "/slow", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 300 && !release; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    res.set_content("late", "text/plain");
  });
  Subprocess::Options opts;
  opts.env["KORVEL_API_URL"] = up.url();
  opts.env["KORVEL_CALL_TIMEOUT"] = "1";
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to"));
  Initialize(*p);
  // The answer comes while the upstream still holds the request: the client
  // gave up on it.
  bool is_error = false;
  EXPECT_EQ(CallTool(*p, 1, "callOperation", R"({"name":"slow"})", &is_error),
            "call timed out after 1 s (KORVEL_CALL_TIMEOUT) and was aborted; the API may still "
            "have carried it out.");
  EXPECT_TRUE(is_error);
  release = true;
}

}  // namespace
}  // namespace korvel::testing
