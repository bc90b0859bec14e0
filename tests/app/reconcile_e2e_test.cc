// The built binary against a fake upstream: the description is loaded at
// start, re-read every 10 s, and the log tells when the upstream is reached,
// changed, lost and back. Each step waits at most a little over one period.
#include <signal.h>

#include <thread>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

// 25 s is two and a half 10 s periods. A change made just after one re-read is still caught by the
// next, with room for a slow fetch.
constexpr auto kPeriodWait = std::chrono::seconds(25);

// Two pets operations; with_delete adds deletePet, so the description can grow from 2 to 3 tools
// during the test.
std::string Document(bool with_delete) {
  std::string doc = R"({"openapi":"3.0.0","paths":{
    "/pets":{"get":{"operationId":"listPets","summary":"List pets","tags":["pets"]},
             "post":{"operationId":"createPet","summary":"Add a pet","tags":["pets"]}})";
  if (with_delete) {
    doc += R"(,"/pets/{id}":{"delete":{"operationId":"deletePet","summary":"Remove a pet",
      "tags":["pets"],"parameters":[{"name":"id","in":"path","schema":{"type":"string"}}]}})";
  }
  return doc + "}}";
}

// Occurrences may overlap because each search restarts one past the last hit: Count("aaa", "aa")
// is 2.
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + 1))
    ++n;
  return n;
}

TEST(ReconcileE2E, ConnectedChangedLostAndReconnected) {
  FakeUpstream up;
  up.SetDocument(Document(false));
  auto p = StartServer(up.url() + "/");
  ASSERT_TRUE(p);
  const std::string url = up.url() + "/";
  ASSERT_TRUE(p->WaitForStderr("connected to " + url + "; loaded 2 tools\n")) << p->Stderr();
  Initialize(*p);
  EXPECT_EQ(CallTool(*p, 1, "searchOperations", R"({"query":"pet"})"),
            "2 operation(s):\n"
            "  createPet \xe2\x80\x94 POST /pets \xe2\x80\x94 Add a pet\n"
            "  listPets \xe2\x80\x94 GET /pets \xe2\x80\x94 List pets\n"
            "\nUse describeOperation(name) for arguments, callOperation(name, arguments) to run.");

  up.SetDocument(Document(true));
  ASSERT_TRUE(p->WaitForStderr("spec changed at " + url + ": 3 tools (was 2)\n", kPeriodWait))
      << p->Stderr();
  EXPECT_NE(CallTool(*p, 2, "searchOperations", R"({"query":"remove"})")
                .find("  deletePet \xe2\x80\x94 DELETE /pets/{id} \xe2\x80\x94 Remove a pet\n"),
            std::string::npos);

  // The lost-connection line names the failed openapi.json fetch and then a varying reason. Only
  // its fixed start and end are matched.
  up.Stop();
  ASSERT_TRUE(p->WaitForStderr("lost connection to " + url + " (fetch " + up.url() +
                                   "/openapi.json: ",
                               kPeriodWait))
      << p->Stderr();
  EXPECT_NE(p->Stderr().find("); existing tools will return network errors until it returns\n"),
            std::string::npos);
  // The operations stay while the upstream is away.
  std::string overview = CallTool(*p, 3, "searchOperations", "{}");
  EXPECT_NE(overview.find("3 operations in 1 categories."), std::string::npos) << overview;

  // Restarting the same upstream must bring a reconnected line with the 3 tools it still
  // describes.
  up.Start();
  ASSERT_TRUE(p->WaitForStderr("reconnected to " + url + "; loaded 3 tools\n", kPeriodWait))
      << p->Stderr();
  std::string log = p->Stderr();
  // The leading space in " connected to " keeps "reconnected to" from matching. One of each shows
  // that the loss was logged once across the failed re-reads, not at every period.
  EXPECT_EQ(Count(log, "lost connection"), 1u) << log;
  EXPECT_EQ(Count(log, " connected to "), 1u) << log;
  p->CloseStdin();
  // Closing stdin after all this still ends with status 0.
  EXPECT_EQ(p->Wait(), 0);
}

}  // namespace
}  // namespace korvel::testing
