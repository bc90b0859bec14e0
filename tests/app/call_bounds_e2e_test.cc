// The built binary holds every part of a call to its bounds: a request that
// must go at most once reaches the API once, however the connection under it
// ends.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "app/e2e_helpers.h"
#include "test_util/dropping_upstream.h"

namespace korvel::testing {
namespace {

constexpr char kOrders[] = R"({"openapi":"3.0.0","paths":{"/orders":{
  "get":{"operationId":"listOrders"},
  "post":{"operationId":"createOrder","requestBody":{"content":{"application/json":
    {"schema":{"type":"object","properties":{"item":{"type":"string"}}}}}}}}}})";

// The orders API at api, its description in a file of its own.
std::unique_ptr<Subprocess> StartOrders(const DroppingUpstream& api, const std::string& path) {
  std::ofstream(path) << kOrders;
  Subprocess::Options opts;
  opts.env = {{"KORVEL_API_URL", api.url()}, {"KORVEL_SPEC_URL", path}};
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  if (p && p->WaitForStderr("loaded 2 tools")) Initialize(*p);
  return p;
}

size_t Posts(const DroppingUpstream& api) {
  size_t n = 0;
  for (const std::string& line : api.requests()) n += line.starts_with("POST ");
  return n;
}

// The API ends a kept-alive connection as the order arrives on it: the
// order still reaches it once, and is answered on a connection of its own.
TEST(CallBoundsE2E, AnOrderReachesTheApiOnceAfterAKeptConnectionCloses) {
  const std::string path = ::testing::TempDir() + "korvel-orders-" + std::to_string(getpid());
  DroppingUpstream api;
  auto p = StartOrders(api, path + ".json");
  ASSERT_TRUE(p);
  bool is_error = true;
  CallTool(*p, 1, "callOperation", R"({"name":"listOrders"})", &is_error);
  EXPECT_FALSE(is_error);
  CallTool(*p, 2, "callOperation", R"({"name":"createOrder","arguments":{"item":"tea"}})",
           &is_error);
  EXPECT_FALSE(is_error);
  EXPECT_EQ(Posts(api), 1u);
  std::remove((path + ".json").c_str());
}

// An order the API reads and leaves unanswered is not sent again, and the
// agent is told that it may have been carried out.
TEST(CallBoundsE2E, AnUnansweredOrderIsNotSentAgainAndSaysItMayHaveBeenCarriedOut) {
  const std::string path = ::testing::TempDir() + "korvel-orders-" + std::to_string(getpid());
  DroppingUpstream api(/*answered=*/0);
  auto p = StartOrders(api, path + "-unanswered.json");
  ASSERT_TRUE(p);
  bool is_error = false;
  std::string text = CallTool(*p, 1, "callOperation",
                              R"({"name":"createOrder","arguments":{"item":"tea"}})", &is_error);
  EXPECT_EQ(text.substr(0, text.find("\n\n")),  // the help that follows a failure left out
            "network error: POST \"" + api.url() +
                "/orders\": Empty reply from server \xE2\x80\x94 the API may or may not have "
                "carried it out; it was not sent again, so check before calling again.");
  EXPECT_TRUE(is_error);
  EXPECT_EQ(Posts(api), 1u);
  std::remove((path + "-unanswered.json").c_str());
}

}  // namespace
}  // namespace korvel::testing
