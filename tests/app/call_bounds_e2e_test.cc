// The built binary holds every part of a call to its bounds: a request that
// must go at most once reaches the API once, however the connection under it
// ends; the fields a call asks for are bounded.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "app/e2e_helpers.h"
#include "test_util/dropping_upstream.h"
#include "test_util/fake_upstream.h"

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

// 300,000 field names against a 2.7 MB list once took a minute of CPU and a
// call thread past the call's timeout: now they are refused before the API
// is called, and as many as a call takes are selected within the timeout.
TEST(CallBoundsE2E, FieldsAreBoundedBeforeTheApiIsCalled) {
  FakeUpstream up;
  up.SetDocument(R"({"paths":{"/items":{"get":{"operationId":"listItems"}}}})");
  std::string list = "[";
  for (int i = 0; list.size() < 2'700'000; ++i) {
    list += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) +
            R"(,"name":"item number )" + std::to_string(i) + R"(","price":12.5,"tags":["a","b"]})";
  }
  list += "]";
  up.Handle("GET", "/items", [&](const httplib::Request&, httplib::Response& res) {
    // With a charset the server library does not compress it, which would
    // take it longer than the call itself.
    res.set_content(list, "application/json; charset=utf-8");
  });
  Subprocess::Options opts;
  opts.env = {{"KORVEL_API_URL", up.url()}, {"KORVEL_CALL_TIMEOUT", "5"}};
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to"));
  Initialize(*p);
  auto fields = [](int n) {
    std::string out = R"(["id")";
    for (int i = 1; i < n; ++i) out += ",\"field" + std::to_string(i) + "\"";
    return out + "]";
  };
  up.ClearRequests();
  bool is_error = false;
  EXPECT_EQ(CallTool(*p, 1, "callOperation",
                     R"({"name":"listItems","fields":)" + fields(300'000) + "}", &is_error),
            "fields names 300000 paths, more than the 256 a call takes; ask for fewer, or for the "
            "object that holds the ones you need.");
  EXPECT_TRUE(is_error);
  EXPECT_TRUE(up.requests().empty());
  std::string text = CallTool(*p, 2, "callOperation",
                              R"({"name":"listItems","fields":)" + fields(256) + "}", &is_error);
  EXPECT_FALSE(is_error) << text;
  EXPECT_TRUE(text.starts_with("[{\"id\":0},{\"id\":1},")) << text.substr(0, 200);
}

}  // namespace
}  // namespace korvel::testing
