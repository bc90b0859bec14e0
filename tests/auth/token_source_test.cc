#include "auth/token_source.h"

#include <gtest/gtest.h>

#include <atomic>

#include "test_util/fake_http_client.h"
#include "test_util/parallel_calls.h"

namespace korvel::auth {
namespace {

using testing::FakeHttpClient;

constexpr char kUrl[] = "https://auth.test/token";
constexpr char kSecret[] = "s3c/ret";

config::OAuth Settings(bool body = false) {
  return {.client_id = "app",
          .client_secret = kSecret,
          .scopes = "a b",
          .audience = "api",
          .auth_in_body = body};
}

http::HttpResponse Json(int status, std::string status_text, std::string body) {
  http::HttpResponse r = FakeHttpClient::Text(status, std::move(status_text), std::move(body));
  r.headers = {{"Content-Type", "application/json"}};
  return r;
}

// Answers every token request with "t<n>", the n-th.
void Issue(FakeHttpClient& client, std::atomic<int>& issued, const std::string& lifetime = "") {
  client.Respond([&issued, lifetime](const http::HttpRequest&) {
    return Json(200, "200 OK",
                R"({"access_token":"t)" + std::to_string(++issued) + "\"" + lifetime + "}");
  });
}

TEST(TokenSource, AsksInTheFormTheSettingsSay) {
  for (bool body : {false, true}) {
    auto client = std::make_shared<FakeHttpClient>();
    std::atomic<int> issued{0};
    Issue(*client, issued);
    TokenSource source(Settings(body), client);
    ASSERT_EQ(source.Token(kUrl, Context::Background()).value(), "t1");
    const http::HttpRequest req = client->requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.url, kUrl);
    EXPECT_FALSE(req.follow_redirects);
    std::string form = "grant_type=client_credentials&scope=a%20b&audience=api";
    if (body) form += "&client_id=app&client_secret=s3c%2Fret";
    EXPECT_EQ(req.body, form);
    // Basic credentials are form-encoded first: "app:s3c%2Fret".
    bool basic = std::any_of(req.headers.begin(), req.headers.end(), [](const auto& f) {
      return f.first == "Authorization" && f.second == "Basic YXBwOnMzYyUyRnJldA==";
    });
    EXPECT_EQ(basic, !body);
  }
}

TEST(TokenSource, FailuresNameTheStatusAndCodeNeverTheSecret) {
  struct Case {
    FakeHttpClient::Reply reply;
    std::string want;
  } cases[] = {
      {Json(401, "401 Unauthorized", R"({"error":"invalid_client"})"),
       "oauth token: 401 invalid_client"},
      {Json(500, "500 Internal Server Error", "oops"), "oauth token: 500 Internal Server Error"},
      {Json(200, "200 OK", R"({"token_type":"Bearer"})"),
       "oauth token: the token endpoint's answer holds no access_token"},
      {std::unexpected(http::HttpError{http::HttpError::Stage::kSend,
                                       std::string("refused, sent ") + kSecret + " and s3c%2Fret"}),
       "oauth token: refused, sent *** and ***"},
      // An endpoint that echoes the Basic credentials, encoded or not.
      {Json(401, "401 Unauthorized",
            R"j({"error":"got YXBwOnMzYyUyRnJldA== and YXBwOnMzYy9yZXQ= (app:s3c%2Fret)"})j"),
       "oauth token: 401 got *** and *** (***)"},
  };
  for (const Case& c : cases) {
    auto client = std::make_shared<FakeHttpClient>();
    client->Answer(c.reply);
    TokenSource source(Settings(), client);
    auto token = source.Token(kUrl, Context::Background());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message(), c.want);
  }
}

TEST(TokenSource, OneTokenServesConcurrentCallsUntilRejected) {
  auto client = std::make_shared<FakeHttpClient>();
  std::atomic<int> issued{0};
  Issue(*client, issued, R"(,"expires_in":3600)");
  TokenSource source(Settings(), client);
  int right = korvel::testing::CountRightAnswers(8, 20, [&](int, int) {
    auto token = source.Token(kUrl, Context::Background());
    return token && *token == "t1";
  });
  EXPECT_EQ(right, 160);
  EXPECT_EQ(issued, 1);
  source.Reject("t0");  // a stale token: nothing changes
  EXPECT_EQ(source.Token(kUrl, Context::Background()).value(), "t1");
  source.Reject("t1");
  EXPECT_EQ(source.Token(kUrl, Context::Background()).value(), "t2");
  // Another token URL (a changed description) needs a token of its own.
  EXPECT_EQ(source.Token("https://other.test/token", Context::Background()).value(), "t3");
}

TEST(TokenSource, AShortLifetimeIsUsedToItsEnd) {
  auto client = std::make_shared<FakeHttpClient>();
  std::atomic<int> issued{0};
  Issue(*client, issued, R"(,"expires_in":"0.9")");  // a string, as some servers send it
  TokenSource source(Settings(), client);
  EXPECT_EQ(source.Token(kUrl, Context::Background()).value(), "t1");
  EXPECT_EQ(source.Token(kUrl, Context::Background()).value(), "t1");
  // It is asked for again once it has ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (source.Token(kUrl, Context::Background()).value() == "t1") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
  }
  EXPECT_EQ(issued, 2);
}

TEST(TokenSource, AFailedRequestPausesTheNextOnes) {
  auto client = std::make_shared<FakeHttpClient>();
  client->Answer(Json(401, "401 Unauthorized", R"({"error":"invalid_client"})"));
  TokenSource source(Settings(), client);
  EXPECT_EQ(source.Token(kUrl, Context::Background()).error().message(),
            "oauth token: 401 invalid_client");
  EXPECT_EQ(source.Token(kUrl, Context::Background()).error().message(),
            "oauth token: 401 invalid_client \xE2\x80\x94 the token endpoint is not asked again "
            "for 1 s.");
  EXPECT_EQ(client->requests().size(), 1u);
}

// The request goes with the call's context: a call that gives up aborts
// it, which says nothing of the endpoint, so the next call asks at once.
TEST(TokenSource, ARequestItsCallGaveUpOnStartsNoPause) {
  auto client = std::make_shared<FakeHttpClient>();
  Context call;
  std::atomic<int> asked{0};
  client->Respond([&](const http::HttpRequest& req) -> FakeHttpClient::Reply {
    if (++asked == 1) {
      EXPECT_EQ(req.ctx, &call);
      call.Cancel();
      return std::unexpected(http::HttpError{http::HttpError::Stage::kSend, "context canceled"});
    }
    return Json(200, "200 OK", R"({"access_token":"t2"})");
  });
  TokenSource source(Settings(), client);
  EXPECT_EQ(source.Token(kUrl, call).error().message(), "oauth token: context canceled");
  EXPECT_EQ(source.Token(kUrl, Context::Background()).value(), "t2");
}

}  // namespace
}  // namespace korvel::auth
