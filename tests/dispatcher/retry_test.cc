// Retries of busy answers against a real loopback upstream, counted on the
// upstream's side, and the call log line, which must hold no secret.
#include "dispatcher/retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "dispatch_helpers.h"
#include "dispatcher/dispatcher.h"
#include "http/curl_client.h"
#include "http/header_client.h"
#include "test_util/fake_upstream.h"
#include "test_util/log_capture.h"

namespace korvel::dispatcher {
namespace {

using korvel::testing::FakeUpstream;
using korvel::testing::LogCapture;
using testing::Args;

// Formats a time as an HTTP date in GMT, in whole seconds. gmtime_r gives UTC, and the byte count
// from strftime sets the string's length.
std::string HttpDate(std::chrono::system_clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm));
}

// RetryAfter accepts whole seconds or an HTTP date measured from now. A date in the past gives 0.
// An empty value, a negative number, a fraction or a word gives no value.
TEST(RetryAfterTest, ReadsSecondsAndDates) {
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::string value;
    std::optional<int> seconds;
  } cases[] = {
      {"5", 5},
      {"0", 0},
      {HttpDate(now + std::chrono::seconds(90)), 90},
      {HttpDate(now - std::chrono::hours(1)), 0},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"soon", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = RetryAfter(c.value, now);
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.value;
    // A date has whole seconds only: the wait is up to one second longer.
    if (got) EXPECT_NEAR(got->count(), *c.seconds, 1) << c.value;
  }
}

// The full wait is 500 ms doubled per attempt and capped at kMaxRetryWait. Jitter picks a wait
// between half of that and all of it. For example, attempt 3 has a full wait of 2000 ms and a wait
// from 1000 to 2000 ms.
TEST(BackoffTest, DoublesWithJitterUpToTheLongestWait) {
  for (int attempt = 1; attempt <= 12; ++attempt) {
    const auto full = std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(500 << (attempt - 1)), kMaxRetryWait);
    auto wait = Backoff(attempt);
    EXPECT_GE(wait, full / 2) << attempt;
    EXPECT_LE(wait, full) << attempt;
  }
}

// An upstream whose /r answers busy the first `busy` times, then 200.
class RetryTest : public ::testing::Test {
 protected:
  // Registers the same handler for five methods. served_ counts answers across them, so the first
  // `busy` requests get the busy status. The Retry-After header is set only when a value is given.
  void Serve(int busy, int status, std::string retry_after) {
    for (const char* method : {"GET", "PUT", "DELETE", "POST", "PATCH"}) {
      // The lambda copies busy, status and retry_after, so they outlive this call. It reaches
      // served_ through this.
      up_.Handle(method, "/r", [=, this](const httplib::Request&, httplib::Response& res) {
        if (served_++ < busy) {
          res.status = status;
          if (!retry_after.empty()) res.set_header("Retry-After", retry_after);
          res.set_content("busy", "text/plain");
          return;
        }
        res.set_content("done", "text/plain");
      });
    }
  }
  // Builds a fresh Dispatcher per call with the given retry count and the default result size
  // limit.
  mcp::ToolResult Call(const std::string& method, int retries, const Context& ctx) {
    Dispatcher d(up_.url(), http::NewCurlClient(), results::kDefaultMaxResultBytes,
                 {.retries = retries});
    return d.Dispatch(ctx, method, "/r", {}, {});
  }
  // Joins the data of the result's extra items, which is where the retry notes appear.
  static std::string Notes(const mcp::ToolResult& r) {
    std::string out;
    for (const auto& item : r.more) out += item.data;
    return out;
  }

  FakeUpstream up_;
  // Atomic because the upstream runs handlers on its own threads.
  std::atomic<int> served_{0};
};

// Requests are counted at the upstream. Two 429s with two retries take three requests and end in
// "done". Once retries run out, the last busy answer is returned as an error, with a note giving
// the last Retry-After.
TEST_F(RetryTest, BusyAnswersToIdempotentMethodsAreRetriedAsTheAPIAsks) {
  const std::string soon = HttpDate(std::chrono::system_clock::now() + std::chrono::seconds(1));
  struct Case {
    const char* name;
    std::string method;
    // A Retry-After over 60 s, or retries set to 0, means a single request, plus a note of the
    // asked wait. POST and PATCH are sent once and get no note.
    int busy, status;
    std::string retry_after;
    int retries;
    int requests;
    std::string text, note;
  } cases[] = {
      {"two 429s waited out", "GET", 2, 429, "1", 2, 3, "done",
       "[korvel: answered after 2 retries (429 Too Many Requests)]"},
      {"503 without Retry-After backs off", "PUT", 1, 503, "", 2, 2, "done",
       "[korvel: answered after 1 retry (503 Service Unavailable)]"},
      {"an HTTP date", "DELETE", 1, 429, soon, 2, 2, "done",
       "[korvel: answered after 1 retry (429 Too Many Requests)]"},
      {"retries used up", "GET", 9, 429, "1", 1, 2, "api error: 429 Too Many Requests \u2014 busy",
       "[korvel: answered after 1 retry (429 Too Many Requests); the API said to come back in "
       "1 s]"},
      {"over 60 s is not waited", "GET", 9, 503, "120", 2, 1,
       "api error: 503 Service Unavailable \u2014 busy",
       "[korvel: the API said to come back in 120 s]"},
      {"retries off", "GET", 9, 429, "1", 0, 1, "api error: 429 Too Many Requests \u2014 busy",
       "[korvel: the API said to come back in 1 s]"},
      {"POST is never retried", "POST", 9, 429, "0", 2, 1,
       "api error: 429 Too Many Requests \u2014 busy", ""},
      {"PATCH is never retried", "PATCH", 9, 503, "", 2, 1,
       "api error: 503 Service Unavailable \u2014 busy", ""},
  };
  for (const Case& c : cases) {
    // Reset so each row counts its own answers and requests from zero.
    served_ = 0;
    up_.ClearRequests();
    Serve(c.busy, c.status, c.retry_after);
    mcp::ToolResult r = Call(c.method, c.retries, Context::Background());
    EXPECT_EQ(up_.requests().size(), static_cast<size_t>(c.requests)) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(Notes(r), c.note) << c.name;
  }
}

// Waiting 30 s would run past the 5 s deadline, so no retry is made. The note still tells the wait
// the API asked for.
TEST_F(RetryTest, NoWaitEndsPastTheCallsDeadline) {
  Serve(9, 429, "30");
  Context ctx;
  ctx.SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  mcp::ToolResult r = Call("GET", 2, ctx);
  EXPECT_EQ(up_.requests().size(), 1u);
  EXPECT_EQ(Notes(r), "[korvel: the API said to come back in 30 s]");
}

TEST_F(RetryTest, ACancelledCallStopsWaiting) {
  Serve(9, 503, "30");
  Context ctx;
  // Polls every 5 ms until the upstream has the request. The stop token ends the loop if the
  // jthread is stopped first.
  std::jthread canceller([&](std::stop_token stop) {
    while (!stop.stop_requested() && up_.requests().empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once the answer has been read (a moment after the upstream has the
    // request) the call waits 30 s for its retry: the cancel lands there.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ctx.Cancel();
  });
  // Cancelled during the 30 s wait, the call makes no second request. It returns the busy answer
  // it already has rather than a network error.
  mcp::ToolResult r = Call("GET", 2, ctx);
  EXPECT_EQ(up_.requests().size(), 1u);
  EXPECT_EQ(r.text, "api error: 503 Service Unavailable \u2014 busy");
}

// Secrets in every place a request carries them: path, query, header and
// cookie arguments, the body, a configured token and a forwarded field.
TEST(CallLogTest, TheLineNamesTheCallAndHoldsNoSecret) {
  FakeUpstream up;
  up.Handle("POST", "/u/s3cr3t-path", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  // One argument for each place a parameter can go, each holding a marked secret.
  std::vector<specloader::ParamSpec> params = {
      {.name = "id", .argument = "id", .in = specloader::ParamIn::kPath, .style = "simple"},
      {.name = "q", .argument = "q", .in = specloader::ParamIn::kQuery, .style = "form"},
      {.name = "X-Key", .argument = "X-Key", .in = specloader::ParamIn::kHeader, .style = "simple"},
      {.name = "sid", .argument = "sid", .in = specloader::ParamIn::kCookie, .style = "form"},
  };
  // Wraps the real client so that every request carries a configured bearer token.
  auto client = http::NewHeaderClient(http::NewCurlClient(),
                                      {{"Authorization", "Bearer s3cr3t-token"}}, "test");
  Dispatcher d(up.url(), client, results::kDefaultMaxResultBytes, {.log = CallLog::kCalls});
  LogCapture log;
  // Unlisted "note" goes to the body. A forwarded field and the tool name "updateUser" are also
  // passed, and the name appears in the log line.
  auto r =
      d.Dispatch(Context::Background(), "POST", "/u/{id}",
                 Args(R"({"id":"s3cr3t-path","q":"s3cr3t-query","X-Key":"s3cr3t-header",)"
                      R"("sid":"s3cr3t-cookie","note":"s3cr3t-body"})"),
                 params, {}, {}, {.fields = {{"X-Forwarded", "s3cr3t-forwarded"}}}, "updateUser");
  ASSERT_FALSE(r.is_error) << r.text;
  ASSERT_EQ(up.requests().size(), 1u);
  // The body really carries the secret, so its absence from the log proves something.
  EXPECT_NE(up.requests()[0].body.find("s3cr3t-body"), std::string::npos);
  std::string line = log.TakeMessages();
  // The line names the tool, the method and the unfilled template path, then the status and the
  // time in ms.
  EXPECT_TRUE(line.starts_with("call updateUser POST /u/{id}: 200 OK in ")) << line;
  EXPECT_TRUE(line.ends_with(" ms\n")) << line;
  EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

TEST(CallLogTest, ModesChooseWhichCallsAreLogged) {
  FakeUpstream up;
  // /x has no handler; as the expected lines show, each call is answered 404 Not Found.
  up.AllowUnexpected(true);
  struct Case {
    CallLog mode;
    std::string logged;
  } cases[] = {
      {CallLog::kOff, ""},
      {CallLog::kWrites, "call del DELETE /x: 404 Not Found\n"},
      {CallLog::kCalls, "call get GET /x: 404 Not Found\ncall del DELETE /x: 404 Not Found\n"},
  };
  for (const Case& c : cases) {
    Dispatcher d(up.url(), http::NewCurlClient(), results::kDefaultMaxResultBytes, {.log = c.mode});
    LogCapture log;
    d.Dispatch(Context::Background(), "GET", "/x", {}, {}, {}, {}, {}, "get");
    d.Dispatch(Context::Background(), "DELETE", "/x", {}, {}, {}, {}, {}, "del");
    std::string logged = log.TakeMessages();
    // Durations vary: compare the lines up to their " in N ms".
    std::string trimmed;
    // Each line is cut before " in " and ends again with '\n', leaving "call name METHOD path:
    // status".
    for (size_t pos = 0; pos < logged.size();) {
      size_t nl = logged.find('\n', pos);
      std::string one = logged.substr(pos, nl - pos);
      trimmed += one.substr(0, one.find(" in ")) + "\n";
      pos = nl + 1;
    }
    EXPECT_EQ(trimmed, c.logged) << static_cast<int>(c.mode);
  }
}

}  // namespace
}  // namespace korvel::dispatcher
