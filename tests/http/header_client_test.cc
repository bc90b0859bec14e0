// The header client over the real libcurl client, against loopback servers:
// which fields each hop of a redirect chain carries, how redirects change the
// method, and that failures read as the libcurl client's and hide secrets.
#include "http/header_client.h"

#include <gtest/gtest.h>

#include "http/curl_client.h"
#include "test_util/fake_http_client.h"
#include "test_util/fake_upstream.h"

namespace korvel::http {
namespace {

using testing::FakeUpstream;

constexpr char kToken[] = "Bearer tok-s3cret";
constexpr char kKey[] = "key-s3cret";
constexpr char kAgent[] = "korvel-mcp/9.9";

// Every value the server received for a header field, joined by "|";
// "<absent>" when there is none.
std::string Received(const FakeUpstream::Recorded& req, const std::string& name) {
  auto [first, last] = req.headers.equal_range(name);
  if (first == last) return "<absent>";
  std::string out;
  for (auto it = first; it != last; ++it) out += (out.empty() ? "" : "|") + it->second;
  return out;
}

// Answers method and path with a redirect to location.
void Redirect(FakeUpstream& up, const std::string& method, const std::string& path,
              const std::string& location, int status = 302) {
  up.Handle(method, path, [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
  });
}

void Land(FakeUpstream& up, const std::string& method, const std::string& path) {
  up.Handle(method, path, [](const httplib::Request&, httplib::Response& res) {
    res.set_content("landed", "text/plain");
  });
}

class HeaderClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<HttpClient> Client(Headers headers) {
    return NewHeaderClient(NewCurlClient(), std::move(headers), kAgent);
  }

  FakeUpstream up_;
  FakeUpstream other_;  // another origin: same host, another port
  std::shared_ptr<HttpClient> client_ = Client({{"Authorization", kToken}, {"X-API-Key", kKey}});
};

TEST_F(HeaderClientTest, ConfiguredFieldsReplaceTheRequestsOwn) {
  struct Case {
    const char* name;
    Headers configured, request;
    Headers want;  // field name and every value received, as Received gives them
  } cases[] = {
      {"added, with the default agent",
       {{"Authorization", kToken}, {"X-API-Key", kKey}},
       {{"X-Trace", "t1"}},
       {{"Authorization", kToken}, {"X-API-Key", kKey}, {"User-Agent", kAgent}, {"X-Trace", "t1"}}},
      {"the request cannot set a configured field or the agent",
       {{"Authorization", kToken}, {"X-API-Key", kKey}},
       {{"authorization", "Bearer mine"},
        {"X-API-KEY", "k1"},
        {"x-api-key", "k2"},
        {"User-Agent", "agent/1"}},
       {{"Authorization", kToken}, {"X-API-Key", kKey}, {"User-Agent", kAgent}}},
      {"a configured agent replaces the default",
       {{"user-agent", "custom/2"}},
       {{"User-Agent", "agent/1"}},
       {{"User-Agent", "custom/2"}, {"Authorization", "<absent>"}}},
  };
  Land(up_, "GET", "/h");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    up_.ClearRequests();
    auto r = Client(c.configured)->Do({"GET", up_.url() + "/h", {}, nullptr, c.request});
    ASSERT_TRUE(r) << r.error().message;
    auto reqs = up_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    for (const auto& [name, value] : c.want) EXPECT_EQ(Received(reqs[0], name), value) << name;
  }
}

// Credentials reach only hops on the origin the request started at, and
// never again once a hop has left it: the configured fields, the URL's user
// information (sent as Basic authorization) and the request's own Cookie.
TEST_F(HeaderClientTest, CredentialsStayOnTheStartingOrigin) {
  Redirect(up_, "GET", "/relative", "end");
  Redirect(up_, "GET", "/absolute", up_.url() + "/end");
  Redirect(up_, "GET", "/away", other_.url() + "/end");
  Redirect(up_, "GET", "/away-and-back", other_.url() + "/back");
  Redirect(other_, "GET", "/back", up_.url() + "/end");
  Land(up_, "GET", "/end");
  Land(other_, "GET", "/end");
  struct Chain {
    const char* path;
    FakeUpstream* lands_at;
    bool credentials;  // whether the last hop carries them
  } chains[] = {
      {"/relative", &up_, true},
      {"/absolute", &up_, true},
      {"/away", &other_, false},
      {"/away-and-back", &up_, false},
  };
  struct Setup {
    const char* name;
    std::shared_ptr<HttpClient> client;
    std::string userinfo;
    std::string authorization;  // as the origin receives it
  } setups[] = {
      {"bearer token", client_, "", kToken},
      {"user information", Client({{"X-API-Key", kKey}}), "u:pw@", "Basic dTpwdw=="},
  };
  for (const auto& s : setups) {
    for (const auto& c : chains) {
      SCOPED_TRACE(std::string(s.name) + ", " + c.path);
      up_.ClearRequests();
      other_.ClearRequests();
      std::string url = "http://" + s.userinfo + "127.0.0.1:" + std::to_string(up_.port()) + c.path;
      auto r = s.client->Do({"GET", url, {}, nullptr, {{"Cookie", "c=1"}, {"X-Trace", "t1"}}});
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->body, "landed");
      auto last = c.lands_at->requests().back();
      EXPECT_EQ(last.target, "/end");
      auto absent_unless = [&](std::string v) { return c.credentials ? v : "<absent>"; };
      EXPECT_EQ(Received(last, "Authorization"), absent_unless(s.authorization));
      EXPECT_EQ(Received(last, "X-API-Key"), absent_unless(kKey));
      EXPECT_EQ(Received(last, "Cookie"), absent_unless("c=1"));
      EXPECT_EQ(Received(last, "X-Trace"), "t1");
      EXPECT_EQ(Received(last, "User-Agent"), kAgent);
      EXPECT_EQ(Received(up_.requests().front(), "Authorization"), s.authorization);
    }
  }
}

TEST_F(HeaderClientTest, RedirectStatusDecidesTheNextMethodAndBody) {
  struct Case {
    int status;
    std::string method;
    std::optional<std::string> body;
    std::string want_method;
    bool keeps_body;  // and the fields that describe it
  } cases[] = {
      {301, "POST", "{}", "GET", false}, {302, "POST", "{}", "GET", false},
      {302, "PUT", "{}", "PUT", true},   {301, "DELETE", std::nullopt, "DELETE", true},
      {303, "PUT", "{}", "GET", false},  {303, "HEAD", std::nullopt, "HEAD", true},
      {307, "POST", "{}", "POST", true}, {308, "PATCH", "{}", "PATCH", true},
  };
  for (const char* method : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"}) {
    up_.Handle(method, "/to",
               [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " after " + c.method);
    Redirect(up_, c.method, "/from", "/to", c.status);
    up_.ClearRequests();
    // The request's own Content-Type goes with its body.
    auto r = client_->Do({c.method,
                          up_.url() + "/from",
                          c.body,
                          nullptr,
                          {{"Content-Type", "application/merge-patch+json"}}});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 204);
    auto reqs = up_.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].method, c.want_method);
    EXPECT_EQ(reqs[1].body, c.keeps_body ? c.body.value_or("") : "");
    EXPECT_EQ(Received(reqs[1], "Content-Type"),
              c.keeps_body ? "application/merge-patch+json" : "<absent>");
  }
}

TEST_F(HeaderClientTest, ARedirectIsHandedBackWhenTheRequestDoesNotFollow) {
  Redirect(up_, "GET", "/from", "/to");
  HttpRequest req{"GET", up_.url() + "/from", {}, nullptr};
  req.follow_redirects = false;
  auto r = client_->Do(req);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->Header("Location"), "/to");
  EXPECT_EQ(up_.requests().size(), 1u);
}

// A chain that fails fails as it does when libcurl follows it: same stage,
// same text, naming the request that started it.
TEST_F(HeaderClientTest, FailedChainsReadAsTheLibcurlClientsFailures) {
  Redirect(up_, "GET", "/loop", "/loop");
  Redirect(up_, "GET", "/ftp", "ftp://127.0.0.1/x");
  Redirect(up_, "GET", "/odd-scheme", "odd://127.0.0.1/x");
  Redirect(up_, "GET", "/bad-port", "http://127.0.0.1:99999/x");
  Redirect(up_, "POST", "/unreachable", "http://127.0.0.1:1/x", 307);
  auto plain = NewCurlClient();
  for (const char* path : {"/ftp", "/odd-scheme", "/bad-port", "/unreachable", "/loop"}) {
    SCOPED_TRACE(path);
    HttpRequest req{path == std::string("/unreachable") ? "POST" : "GET",
                    "http://u:pw@127.0.0.1:" + std::to_string(up_.port()) + path,
                    {},
                    nullptr};
    auto want = plain->Do(req);
    up_.ClearRequests();
    auto got = client_->Do(req);
    ASSERT_FALSE(want);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().stage, HttpError::Stage::kSend);
    EXPECT_EQ(got.error().stage, want.error().stage);
    if (path == std::string("/unreachable")) {  // libcurl's text holds a duration
      EXPECT_TRUE(got.error().message.starts_with(SendErrorText(req.method, req.url, "")))
          << got.error().message;
    } else {
      EXPECT_EQ(got.error().message, want.error().message);
    }
  }
  EXPECT_EQ(up_.requests().size(), 11u);  // the last chain: the loop's first hop and ten more
}

// No error text shows a configured value or the URL's password, neither the
// libcurl client's texts nor an inner client's that would repeat them.
TEST_F(HeaderClientTest, ErrorsNeverShowASecret) {
  Redirect(up_, "GET", "/loop", "/loop");
  Redirect(up_, "GET", "/unreachable", "http://127.0.0.1:1/x");
  auto echo = std::make_shared<testing::FakeHttpClient>();
  echo->Respond([](const HttpRequest& req) {
    std::string all = req.url;
    for (const auto& [name, value] : req.headers) all += " " + name + ": " + value;
    return std::unexpected(HttpError{HttpError::Stage::kSend, all});
  });
  std::string secure = "http://u:pw-s3cret@127.0.0.1:" + std::to_string(up_.port());
  std::string closed = "http://u:pw-s3cret@127.0.0.1:1/x";
  struct Case {
    const char* name;
    std::shared_ptr<HttpClient> client;
    std::string url;
  } cases[] = {
      {"connection refused", client_, closed},
      {"too many redirects", client_, secure + "/loop"},
      {"unreachable redirect target", client_, secure + "/unreachable"},
      {"a refused value", Client({{"X-API-Key", std::string(kKey) + "\r\nX: 1"}}), closed},
      {"an inner client that repeats them",
       NewHeaderClient(echo, {{"Authorization", kToken}, {"X-API-Key", kKey}}, kAgent), closed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.client->Do({"GET", c.url, {}, nullptr});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.find("s3cret"), std::string::npos) << r.error().message;
  }
}

// Every hop of a chain counts against the time limit of the whole exchange.
TEST(HeaderClientHopsTest, EveryHopCarriesTheExchangesStart) {
  auto inner = std::make_shared<testing::FakeHttpClient>();
  inner->Respond([](const HttpRequest& req) -> testing::FakeHttpClient::Reply {
    HttpResponse resp{req.url.ends_with("/3") ? 200 : 302, "", {}, ""};
    resp.headers.emplace_back("Location", std::to_string(req.url.back() - '0' + 1));
    return resp;
  });
  auto r = NewHeaderClient(inner, {{"X-Key", "k"}}, kAgent)
               ->Do({"GET", "http://127.0.0.1:9/1", {}, nullptr});
  ASSERT_TRUE(r) << r.error().message;
  auto reqs = inner->requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& req : reqs) {
    EXPECT_FALSE(req.follow_redirects);
    ASSERT_TRUE(req.exchange_start);
    EXPECT_EQ(*req.exchange_start, *reqs[0].exchange_start);
  }
}

}  // namespace
}  // namespace korvel::http

namespace korvel::http {
namespace {

// A request's own credential fields go as configured ones do: in place of
// the configured field of their name, on the starting origin only; its
// secret query fields are dropped once a redirect leaves that origin.
TEST(HeaderClientCredentials, RequestCredentialsStayOnTheStartingOrigin) {
  FakeUpstream up, other;
  Redirect(up, "GET", "/same", "/there?api_key=k-1&x=1");
  Redirect(up, "GET", "/away", other.url() + "/there?api_key=k-1&x=1&tenant=t-1");
  Land(up, "GET", "/there");
  Land(other, "GET", "/there");
  auto client = NewHeaderClient(NewCurlClient(), {{"Authorization", kToken}}, kAgent);
  HttpRequest req{.method = "GET",
                  .url = up.url() + "/same?api_key=k-1",
                  .credential_headers = {{"authorization", "Bearer own-1"}, {"X-Own", "o-1"}},
                  .secret_query = {"api_key", "tenant"}};
  ASSERT_TRUE(client->Do(req));
  auto hops = up.requests();
  ASSERT_EQ(hops.size(), 2u);
  for (const auto& hop : hops) {
    EXPECT_EQ(Received(hop, "Authorization"), "Bearer own-1");
    EXPECT_EQ(Received(hop, "X-Own"), "o-1");
  }
  EXPECT_EQ(hops[1].target, "/there?api_key=k-1&x=1");

  req.url = up.url() + "/away?api_key=k-1";
  ASSERT_TRUE(client->Do(req));
  auto landed = other.requests();
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(landed[0].target, "/there?x=1");
  EXPECT_EQ(Received(landed[0], "Authorization"), "<absent>");
  EXPECT_EQ(Received(landed[0], "X-Own"), "<absent>");
}

}  // namespace
}  // namespace korvel::http
