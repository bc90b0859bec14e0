// Dispatch end to end: the JSON body it builds, how client failures are
// told, and whole exchanges with a real upstream over loopback HTTP.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "dispatcher/dispatch_helpers.h"
#include "dispatcher/dispatcher.h"
#include "http/curl_client.h"
#include "test_util/fake_upstream.h"
#include "test_util/parallel_calls.h"
#include "test_util/upstream_gate.h"

namespace korvel::dispatcher {
namespace {

using http::HttpError;
using korvel::testing::CountRightAnswers;
using korvel::testing::FakeUpstream;
using testing::Args;
using testing::DispatchUnsent;
using testing::FakeHttpClient;

// The table shows that only the exact upper-case names POST, PUT and PATCH send a body. "id" fills
// {id} and "limit" is a query parameter, so the body gets what is left: n, name, nested and none.
TEST(DispatchBodyTest, BodyHoldsTheOtherArgumentsForPostPutPatchOnly) {
  const char* args =
      R"({"id":"7","limit":10,"name":"<b> & co","n":1e6,"none":null,
          "nested":{"z":1,"a":[1.5,null,"\u2028"]}})";
  const std::string body =
      R"({"n":1000000,"name":"\u003cb\u003e \u0026 co","nested":{"a":[1.5,null,"\u2028"],"z":1},"none":null})";
  struct Case {
    std::string method;
    const char* args;
    // nullopt means no body is sent at all, not an empty object. The last two rows leave nothing
    // but path and query arguments, so they expect nullopt even though POST takes a body.
    std::optional<std::string> want;
  } cases[] = {
      {"POST", args, body},
      {"PUT", args, body},
      {"PATCH", args, body},
      {"post", args, std::nullopt},
      {"DELETE", args, std::nullopt},
      {"GET", args, std::nullopt},
      {"POST", R"({"id":"7","limit":1})", std::nullopt},  // nothing left: no body at all
      {"POST", R"({"id":"7"})", std::nullopt},            // a query parameter never goes in it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.args);
    auto client = std::make_shared<FakeHttpClient>();
    // Every request is let through, so the one recorded request can be read back.
    client->AllowAll();
    Dispatcher d("http://api.test", client);
    auto r = d.Dispatch(Context::Background(), c.method, "/u/{id}", Args(c.args),
                        specloader::PlainParams({"id"}, {"limit", "offset"}));
    ASSERT_FALSE(r.is_error) << r.text;
    auto reqs = client->requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The method goes upstream exactly as given. A lowercase "post" is sent as "post" and gets no
    // body.
    EXPECT_EQ(reqs[0].method, c.method);
    // The comparison is between optionals: "no body" and an empty body are different values.
    EXPECT_EQ(reqs[0].body, c.want);
  }
}

// NaN and both infinities have no JSON form, so building the body fails. The text is "encode args:
// " plus a reason, and DispatchUnsent also checks that nothing reached the client.
TEST(DispatchBodyTest, UnwritableNumberFailsBeforeSending) {
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    auto r = DispatchUnsent("http://api.test", "POST", "/x", {{"x", bad}}, {});
    EXPECT_TRUE(r.text.starts_with("encode args: ")) << r.text;
    EXPECT_GT(r.text.size(), std::string("encode args: ").size());
  }
}

// Each HttpError stage gets its own prefix, followed by the client's own message. For example,
// kSend with "boom" becomes "network error: boom".
TEST(DispatchBodyTest, ClientFailuresAreToldWithTheirStep) {
  struct Case {
    HttpError::Stage stage;
    std::string want;
  } cases[] = {
      {HttpError::Stage::kBuild, "build request: boom"},
      {HttpError::Stage::kSend, "network error: boom"},
      {HttpError::Stage::kRead, "read response: boom"},
  };
  for (const auto& c : cases) {
    auto client = std::make_shared<FakeHttpClient>();
    // The fake gives this error for the one request made.
    client->Answer(std::unexpected(HttpError{c.stage, "boom"}));
    Dispatcher d("http://api.test", client);
    // There are no arguments and no parameter specs, so the only possible failure is the client's.
    auto r = d.Dispatch(Context::Background(), "GET", "/x", {}, {}, {});
    EXPECT_TRUE(r.is_error);
    EXPECT_EQ(r.text, c.want);
  }
}

// Whole exchanges with a loopback upstream through the real client.
class DispatchHttpTest : public ::testing::Test {
 protected:
  // Parses the JSON argument text and builds plain specs from the two name lists. It dispatches
  // with a background context, so only upstream answers or client errors shape the result.
  mcp::ToolResult Call(const std::string& method, const std::string& path,
                       std::string_view args = "{}",
                       const std::vector<std::string>& path_params = {},
                       const std::vector<std::string>& query_params = {}) {
    return disp_.Dispatch(Context::Background(), method, path, Args(args),
                          specloader::PlainParams(path_params, query_params));
  }

  // Declared before disp_ so that up_.url() already exists when disp_ is built.
  FakeUpstream up_;
  korvel::testing::UpstreamGate gate_;  // lets slow handlers finish before the server stops
  // The base ends in "/api/", but its trailing slash is dropped. A path "/users/..." therefore
  // reaches the upstream as "/api/users/...".
  Dispatcher disp_{up_.url() + "/api/", http::NewCurlClient()};

  // Runs before the members are destroyed. A handler blocked in gate_.Hold() returns, which lets
  // the upstream stop.
  void TearDown() override { gate_.Release(); }
};

TEST_F(DispatchHttpTest, UpstreamReceivesTheRequestAsBuilt) {
  // The handler is registered at the escaped target. The value "a b/c" must arrive as the single
  // segment a%20b%2Fc.
  up_.Handle("POST", "/api/users/a%20b%2Fc/posts",
             [](const httplib::Request&, httplib::Response& res) {
               res.status = 201;
               res.set_content(R"({"ok":true})", "application/json");
             });
  up_.Handle("GET", "/api/files/%2E%2E/meta", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("meta", "text/plain");
  });
  // "id" fills the path and "q" and "tags" go to the query. "title" and "n" are listed nowhere, so
  // for a POST they form the JSON body.
  auto posted = Call("POST", "/users/{id}/posts",
                     R"({"id":"a b/c","q":"a&b c","tags":["x","y"],"title":"<hi>","n":2.5e6})",
                     {"id"}, {"tags", "q"});
  EXPECT_FALSE(posted.is_error);
  // A JSON answer is shown re-indented with two spaces, not as the raw {"ok":true}.
  EXPECT_EQ(posted.text, "{\n  \"ok\": true\n}");
  // "extra" is unlisted but the method is GET, so it is dropped rather than sent as a body.
  auto got = Call("GET", "/files/{name}/meta", R"({"name":"..","extra":1})", {"name"});
  EXPECT_EQ(got.text, "meta");

  auto reqs = up_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  // Query pairs are sorted by name, so q comes before tags. '&' becomes %26, a space becomes '+',
  // and the list repeats its name once per element.
  EXPECT_EQ(reqs[0].target, "/api/users/a%20b%2Fc/posts?q=a%26b+c&tags=x&tags=y");
  // Only the unlisted arguments appear, with 2.5e6 written as 2500000 and '<' and '>' escaped.
  EXPECT_EQ(reqs[0].body, R"({"n":2500000,"title":"\u003chi\u003e"})");
  EXPECT_EQ(reqs[0].headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(reqs[1].method, "GET");
  // The value ".." is escaped to %2E%2E so it cannot climb out of /api/files.
  EXPECT_EQ(reqs[1].target, "/api/files/%2E%2E/meta");
  EXPECT_EQ(reqs[1].body, "");
  // A request without a body carries no Content-Type either.
  EXPECT_EQ(reqs[1].headers.count("Content-Type"), 0u);
}

TEST_F(DispatchHttpTest, ResponsesBecomeResults) {
  up_.Handle("GET", "/api/empty",
             [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  up_.Handle("GET", "/api/old", [](const httplib::Request&, httplib::Response& res) {
    // The redirect is followed, so /old ends at the 404. Its code, message and suggestion fields
    // become "[NOT_FOUND] No such user — Check the id", marked as an error.
    res.set_redirect("/api/users/9", 302);
  });
  up_.Handle("GET", "/api/users/9", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(R"({"code":"NOT_FOUND","message":"No such user","suggestion":"Check the id"})",
                    "application/json");
  });
  up_.Handle("GET", "/api/boom", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<html><body>Oops</body></html>", "text/html");
  });
  up_.Handle("GET", "/api/bytes", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("caf\xe9 \xff{", "text/plain");
  });
  // The separator between parts of a result: an em dash in UTF-8 with a space on each side.
  const std::string dash = " \xE2\x80\x94 ";
  // A 204 with no content reads as a success. A 500 with HTML shows its status line and the raw
  // body. In /bytes, each invalid byte (0xE9, 0xFF) becomes the replacement character U+FFFD.
  struct Case {
    std::string path;
    std::string want;
    bool is_error;
  } cases[] = {
      {"/empty", "OK (204 No Content)", false},
      {"/old", "[NOT_FOUND] No such user" + dash + "Check the id", true},
      {"/boom", "api error: 500 Internal Server Error" + dash + "<html><body>Oops</body></html>",
       true},
      {"/bytes", "caf\xef\xbf\xbd \xef\xbf\xbd{", false},  // as the agent is shown it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = Call("GET", c.path);
    EXPECT_EQ(r.text, c.want);
    EXPECT_EQ(r.is_error, c.is_error);
  }
}

// Every answer redirects to itself. The client gives up after the first request and ten redirects,
// and reports it as a network error.
TEST_F(DispatchHttpTest, TooManyRedirectsIsANetworkError) {
  up_.Handle("GET", "/api/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/api/loop", 302);
  });
  auto r = Call("GET", "/loop");
  EXPECT_TRUE(r.is_error);
  EXPECT_TRUE(r.text.starts_with("network error: ")) << r.text;
  EXPECT_EQ(up_.requests().size(), 11u);  // the first request and ten redirects
}

TEST_F(DispatchHttpTest, UnreachableUpstreamIsANetworkError) {
  // With the upstream stopped, the connection fails. The message names the method and the full
  // quoted URL, including the /api prefix from the base.
  up_.Stop();
  auto r = Call("GET", "/x");
  EXPECT_TRUE(r.is_error);
  EXPECT_TRUE(r.text.starts_with("network error: GET \"" + up_.url() + "/api/x\": ")) << r.text;
}

TEST_F(DispatchHttpTest, CancellingTheCallAbortsASlowUpstream) {
  // The handler blocks in gate_.Hold() until TearDown releases it, so only the cancel can end the
  // call.
  up_.Handle("GET", "/api/slow", [this](const httplib::Request&, httplib::Response& res) {
    gate_.Hold();
    res.status = 204;
  });
  Context ctx;
  std::thread canceller([&] {
    // The thread waits until the handler has reached the gate before cancelling. This makes the
    // cancel land mid-request rather than before sending.
    EXPECT_TRUE(gate_.WaitArrived());  // the upstream holds the request
    ctx.Cancel();
  });
  auto r = disp_.Dispatch(ctx, "GET", "/slow", {}, {}, {});
  // Joined before checking, so ctx is no longer used by the thread.
  canceller.join();
  EXPECT_TRUE(r.is_error);
  EXPECT_TRUE(r.text.starts_with("network error: ")) << r.text;
  // Cancelling shows up as a network error whose text ends with "context canceled".
  EXPECT_TRUE(r.text.ends_with("context canceled")) << r.text;
}

// Five threads make twenty calls each through one Dispatcher. The upstream echoes target and body,
// so a response handed to the wrong call fails the comparison.
TEST(DispatchConcurrency, CallsInParallelGetTheirOwnAnswers) {
  FakeUpstream up;
  up.Handle("PUT", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.target + " " + req.body, "text/plain");
  });
  Dispatcher disp(up.url(), http::NewCurlClient());
  constexpr int kThreads = 5, kCalls = 20;
  int good = CountRightAnswers(kThreads, kCalls, [&](int t, int i) {
    // "t" is a query parameter and "i" is unlisted, so for a PUT it goes to the body.
    boost::json::object args{{"t", t}, {"i", i}};
    auto r = disp.Dispatch(Context::Background(), "PUT", "/echo", args,
                           specloader::PlainParams({}, {"t"}));
    // For example, t=2 and i=7 expect "/echo?t=2 {\"i\":7}".
    std::string want = "/echo?t=" + std::to_string(t) + " {\"i\":" + std::to_string(i) + "}";
    return !r.is_error && r.text == want;
  });
  // All 100 calls must get their own answer.
  EXPECT_EQ(good, kThreads * kCalls);
  // A PUT may reuse a connection (a POST would take a new one).
  EXPECT_LE(up.connections(), static_cast<size_t>(kThreads));
}

}  // namespace
}  // namespace korvel::dispatcher
