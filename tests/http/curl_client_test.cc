// The libcurl client against a real loopback server: what goes on the wire,
// what comes back, and how failures are staged.
#include "http/curl_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "test_util/dropping_upstream.h"
#include "test_util/fake_upstream.h"
#include "test_util/gzip.h"
#include "test_util/parallel_calls.h"
#include "test_util/upstream_gate.h"

namespace korvel::http {
namespace {

using testing::FakeUpstream;
using testing::UpstreamGate;
using Stage = HttpError::Stage;

class CurlClientTest : public ::testing::Test {
 protected:
  HttpRequest Get(const std::string& target) { return {"GET", up_.url() + target, {}, nullptr}; }

  FakeUpstream up_;
  UpstreamGate gate_;  // declared after up_: released before the server stops
  std::shared_ptr<HttpClient> client_ = NewCurlClient();
};

TEST_F(CurlClientTest, ReturnsFinalStatusHeadersAndBody) {
  up_.Handle("GET", "/things", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Trace", "abc");
    res.set_content("made", "text/plain");
  });
  auto r = client_->Do(Get("/things"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->status_text, "201 Created");
  EXPECT_EQ(r->body, "made");
  EXPECT_EQ(r->Header("x-TRACE"), "abc");
  EXPECT_EQ(r->Header("content-type"), "text/plain");
  EXPECT_EQ(r->Header("X-Missing"), "");
}

TEST_F(CurlClientTest, SendsMethodTargetAndBodyAsGiven) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string want_length;  // Content-Length as received, "" when absent
  };
  const std::string big(5000, 'x');  // large enough that curl would ask for 100-continue
  const Case cases[] = {
      {"GET", std::nullopt, ""},
      {"DELETE", std::nullopt, ""},
      {"POST", std::nullopt, "0"},
      {"PUT", std::nullopt, "0"},
      {"POST", R"({"a":1})", "7"},
      {"PUT", R"({"b":2})", "7"},
      {"PATCH", "\"" + big + "\"", "5002"},
  };
  // Dot segments and odd bytes in the target must reach the server untouched.
  const std::string target = "/a/./b/../%2E%2E/c@d:e?x=1&y=%20";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + (c.body ? " with body" : " without body"));
    up_.Handle(c.method, "/a/./b/../%2E%2E/c@d:e",
               [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    up_.ClearRequests();
    auto r = client_->Do({c.method, up_.url() + target, c.body, nullptr});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status_text, "204 No Content");
    auto reqs = up_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].target, target);
    EXPECT_EQ(reqs[0].body, c.body.value_or(""));
    auto header = [&](const char* name) {
      auto it = reqs[0].headers.find(name);
      return it == reqs[0].headers.end() ? std::string("<absent>") : it->second;
    };
    EXPECT_EQ(header("Content-Type"), c.body ? "application/json" : "<absent>");
    EXPECT_EQ(header("Content-Length"), c.want_length.empty() ? "<absent>" : c.want_length);
    EXPECT_EQ(header("Expect"), "<absent>");
  }
}

TEST_F(CurlClientTest, FollowsRedirectsAndKeepsOnlyTheFinalHeaders) {
  for (int i = 0; i < 12; ++i) {
    up_.Handle("GET", "/hop" + std::to_string(i),
               [i](const httplib::Request&, httplib::Response& res) {
                 res.set_redirect("/hop" + std::to_string(i + 1), 302);
                 res.set_header("X-Hop", std::to_string(i));
               });
  }
  up_.Handle("GET", "/hop12", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("landed", "text/plain");
  });
  auto ok = client_->Do(Get("/hop2"));  // ten redirects: allowed
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->status_text, "200 OK");
  EXPECT_EQ(ok->body, "landed");
  EXPECT_EQ(ok->Header("X-Hop"), "");
  EXPECT_EQ(up_.requests().back().target, "/hop12");

  auto too_many = client_->Do(Get("/hop1"));  // eleven
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().stage, Stage::kSend);
  EXPECT_NE(too_many.error().message.find("redirect"), std::string::npos)
      << too_many.error().message;
}

TEST_F(CurlClientTest, HandsBackARedirectWhenTheRequestDoesNotFollow) {
  up_.Handle("GET", "/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new", 301);
    res.set_content("moved", "text/plain");
  });
  HttpRequest req = Get("/old");
  req.follow_redirects = false;
  auto r = client_->Do(req);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status_text, "301 Moved Permanently");
  EXPECT_EQ(r->Header("Location"), "/new");
  EXPECT_EQ(r->body, "moved");
  EXPECT_EQ(up_.requests().size(), 1u);
}

TEST_F(CurlClientTest, HandsOverCompressedBodiesDecompressed) {
  static const char kGzip[] =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xaa\xca\x2c\x28\x48\x4d\x51\xb2\x2a\x29"
      "\x2a\x4d\xad\xe5\x02\x00\x82\xfd\x0a\xd8\x10\x00\x00\x00";
  up_.Handle("GET", "/gz", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    // A type the server would not compress again.
    res.set_content(std::string(kGzip, sizeof kGzip - 1), "application/octet-stream");
  });
  auto r = client_->Do(Get("/gz"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "{\"zipped\":true}\n");
  EXPECT_NE(up_.requests()[0].headers.find("Accept-Encoding"), up_.requests()[0].headers.end());
}

// Every value the server received for a header field, joined by "|";
// "<absent>" when there is none.
std::string Received(const httplib::Headers& headers, const std::string& name) {
  auto [first, last] = headers.equal_range(name);
  if (first == last) return "<absent>";
  std::string out;
  for (auto it = first; it != last; ++it) out += (out.empty() ? "" : "|") + it->second;
  return out;
}

TEST_F(CurlClientTest, SendsTheRequestsHeaderFieldsWithItsOwn) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    Fields headers;
    Fields want;  // field name and every value received, as Received gives them
  } cases[] = {
      {"added to the client's own",
       {{"X-Api-Key", "k1"}, {"Accept", "text/yaml"}},
       {{"X-Api-Key", "k1"},
        {"Accept", "text/yaml"},
        {"Content-Type", "application/json"},
        {"Expect", "<absent>"}}},
      {"repeated", {{"X-Multi", "a"}, {"X-Multi", "b c"}}, {{"X-Multi", "a|b c"}}},
      {"a field the client sends itself is replaced",
       {{"content-type", "application/merge-patch+json"}, {"EXPECT", "100-continue"}},
       {{"Content-Type", "application/merge-patch+json"}, {"Expect", "100-continue"}}},
  };
  up_.Handle("PATCH", "/h",
             [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    up_.ClearRequests();
    auto r = client_->Do({"PATCH", up_.url() + "/h", R"({"a":1})", nullptr, c.headers});
    ASSERT_TRUE(r) << r.error().message;
    auto reqs = up_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, R"({"a":1})");
    for (const auto& [name, value] : c.want)
      EXPECT_EQ(Received(reqs[0].headers, name), value) << name;
  }
}

// A header field must not be able to end its line and start another, and a
// refused value is not repeated in the error: it may be a credential.
TEST_F(CurlClientTest, RefusesHeaderFieldsThatCouldInject) {
  up_.AllowUnexpected(true);
  struct Case {
    std::string name, value, want;
  } cases[] = {
      {"X-Key", "s3cret\r\nX-Admin: 1", "invalid value for header field \"X-Key\""},
      {"X-Key", "s3cret\nX-Admin: 1", "invalid value for header field \"X-Key\""},
      {"X-Key", "s3cret\rX", "invalid value for header field \"X-Key\""},
      {"X-Key", std::string("s3cret\0X", 8), "invalid value for header field \"X-Key\""},
      {"X-Key\r\nX-Admin", "s3cret", "invalid header field name"},
      {std::string("X-Key\0", 6), "s3cret", "invalid header field name"},
      {"X Key", "s3cret", "invalid header field name"},
      {"X-Key:", "s3cret", "invalid header field name"},
      {"", "s3cret", "invalid header field name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name) + ": " + ::testing::PrintToString(c.value));
    auto r =
        client_->Do({"GET", up_.url() + "/x", {}, nullptr, {{"X-Fine", "1"}, {c.name, c.value}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, Stage::kBuild);
    EXPECT_EQ(r.error().message, c.want);
  }
  EXPECT_TRUE(up_.requests().empty());
}

TEST_F(CurlClientTest, RefusesRequestsItCannotBuildWithoutSending) {
  up_.AllowUnexpected(true);
  const HttpRequest cases[] = {
      {"GE T", up_.url() + "/x", {}, nullptr},
      {"GET\r\nX: y", up_.url() + "/x", {}, nullptr},
      {"GET", "127.0.0.1:" + std::to_string(up_.port()) + "/x", {}, nullptr},
      {"GET", "ftp://127.0.0.1:" + std::to_string(up_.port()) + "/x", {}, nullptr},
      {"GET", "http://127.0.0.1:99999/x", {}, nullptr},
  };
  for (const auto& req : cases) {
    SCOPED_TRACE(req.method + " " + req.url);
    auto r = client_->Do(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, Stage::kBuild);
    EXPECT_FALSE(r.error().message.empty());
  }
  EXPECT_TRUE(up_.requests().empty());
}

TEST_F(CurlClientTest, ConnectionRefusedIsASendFailureNamingTheRequest) {
  std::string url = up_.url() + "/x";
  up_.Stop();
  auto r = client_->Do({"POST", url, {}, nullptr});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, Stage::kSend);
  EXPECT_FALSE(r.error().sent);
  EXPECT_TRUE(r.error().message.starts_with("POST \"" + url + "\": ")) << r.error().message;
}

TEST_F(CurlClientTest, CancellingTheContextAbortsTheRequest) {
  // Silent before the headers: the exchange fails. Silent in the middle of
  // the body: the read fails.
  up_.Handle("GET", "/no-headers", [this](const httplib::Request&, httplib::Response& res) {
    gate_.Hold();
    res.status = 204;
  });
  // The body's first part is larger than what the socket buffers of both
  // ends can hold, so its last write returns only once the client has read
  // some of it, and with it the head: the client is then inside the body.
  constexpr size_t kFirstPart = size_t{64} << 20;
  up_.Handle("GET", "/half-body", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
      const std::string chunk(size_t{1} << 16, 'x');
      for (size_t sent = 0; sent < kFirstPart; sent += chunk.size()) {
        if (!sink.write(chunk.data(), chunk.size())) return false;
      }
      gate_.Hold();
      sink.done();
      return true;
    });
  });
  auto client = NewCurlClient({.max_body_bytes = 2 * kFirstPart});
  size_t held = 0;
  for (auto [target, stage] :
       {std::pair{"/no-headers", Stage::kSend}, std::pair{"/half-body", Stage::kRead}}) {
    SCOPED_TRACE(target);
    Context ctx;
    // Cancelled once the upstream holds the request: before its head, or
    // once the client has read part of the body.
    std::thread canceller([&, arrived = ++held] {
      EXPECT_TRUE(gate_.WaitArrived(arrived));
      ctx.Cancel();
    });
    auto r = client->Do({"GET", up_.url() + target, {}, &ctx});
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, stage);
    EXPECT_TRUE(r.error().message.ends_with("context canceled")) << r.error().message;
  }
}

TEST_F(CurlClientTest, OverallLimitCoversTheWholeExchange) {
  up_.Handle("GET", "/slow", [this](const httplib::Request&, httplib::Response& res) {
    gate_.Hold();
    res.status = 204;
  });
  auto quick = NewCurlClient({.timeout = std::chrono::milliseconds(200)});
  auto r = quick->Do(Get("/slow"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, Stage::kSend);
  EXPECT_NE(r.error().message.find("timed out"), std::string::npos) << r.error().message;
}

// A step of an exchange that began before this call has only what is left
// of the exchange's limit.
TEST_F(CurlClientTest, OverallLimitCountsFromTheExchangesStart) {
  up_.Handle("GET", "/slow", [this](const httplib::Request&, httplib::Response& res) {
    gate_.Hold();
    res.status = 204;
  });
  HttpRequest req = Get("/slow");
  req.exchange_start = std::chrono::steady_clock::now() - std::chrono::minutes(11);
  auto r = client_->Do(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, Stage::kSend);
  EXPECT_NE(r.error().message.find("timed out"), std::string::npos) << r.error().message;
}

TEST_F(CurlClientTest, TruncatedBodyIsAReadFailure) {
  up_.Handle("GET", "/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("only this", 9);
      return false;  // the server gives up: the connection closes early
    });
  });
  auto r = client_->Do(Get("/short"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, Stage::kRead);
}

TEST_F(CurlClientTest, BodyPastTheLimitIsAReadFailureNamingIt) {
  const std::string gzip = testing::GzipOfZeros(size_t{64} << 20);
  up_.Handle("GET", "/body", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "text/plain");
  });
  up_.Handle("GET", "/bomb", [&gzip](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gzip, "application/octet-stream");
  });
  auto client = NewCurlClient({.max_body_bytes = 1000});
  auto fits = client->Do(Get("/body?n=1000"));
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(fits->body.size(), 1000u);

  auto over = client->Do(Get("/body?n=1001"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().stage, Stage::kRead);
  EXPECT_EQ(over.error().status, 200);
  EXPECT_EQ(over.error().message,
            "response body exceeds the 1000-byte limit (read at least 1001 bytes)");

  // 64 MB of zeros in 64 KB of gzip: decoding stops at the limit.
  auto bomb = NewCurlClient({.max_body_bytes = 1 << 20})->Do(Get("/bomb"));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().stage, Stage::kRead);
  EXPECT_TRUE(bomb.error().message.starts_with("response body exceeds the 1048576-byte limit"))
      << bomb.error().message;
}

TEST_F(CurlClientTest, SequentialCallsReuseOneConnection) {
  up_.Handle("GET", "/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(client_->Do(Get("/x")));
  EXPECT_EQ(up_.connections(), 1u);
}

// A server may close a kept-alive connection just as a request arrives on
// it, having read the request. libcurl then sends the request again on a
// new connection; a request that must go at most once is sent on a new
// connection from the start, so it reaches the server once.
TEST(CurlClientReuseTest, OnlyIdempotentRequestsAreSentAgainAfterADroppedConnection) {
  struct Case {
    std::string method;
    size_t seen;  // the requests the server read, the first call's included
  } cases[] = {{"GET", 3}, {"PUT", 3}, {"DELETE", 3}, {"POST", 2}, {"PATCH", 2}, {"LOCK", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    testing::DroppingUpstream up;
    auto client = NewCurlClient();
    ASSERT_TRUE(client->Do({"GET", up.url() + "/first", {}, nullptr}));
    auto r = client->Do({c.method, up.url() + "/orders", "{}", nullptr});
    EXPECT_TRUE(r) << r.error().message;
    EXPECT_EQ(up.requests().size(), c.seen);
  }
}

// A request that went out and got no answer says it was sent; one that
// never reached a server (ConnectionRefused below) does not.
TEST(CurlClientReuseTest, ARequestLeftUnansweredFailsAsSent) {
  testing::DroppingUpstream up(/*answered=*/0);
  auto r = NewCurlClient()->Do({"POST", up.url() + "/orders", "{}", nullptr});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, Stage::kSend);
  EXPECT_TRUE(r.error().sent);
  EXPECT_EQ(r.error().message, "POST \"" + up.url() + "/orders\": Empty reply from server");
  EXPECT_EQ(up.requests(), std::vector<std::string>{"POST /orders HTTP/1.1"});
}

TEST(CurlClientConcurrency, ThreadsShareTheClientAndItsConnections) {
  FakeUpstream up;
  up.Handle("PUT", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/json");
  });
  auto client = NewCurlClient();
  constexpr int kThreads = 5, kCalls = 20;
  int good = testing::CountRightAnswers(kThreads, kCalls, [&](int t, int i) {
    std::string body = "[" + std::to_string(t) + "," + std::to_string(i) + "]";
    auto r = client->Do({"PUT", up.url() + "/echo", body, nullptr});
    return r && r->status == 200 && r->body == body;
  });
  EXPECT_EQ(good, kThreads * kCalls);
  // A PUT may reuse a connection (a POST would take a new one).
  EXPECT_LE(up.connections(), static_cast<size_t>(kThreads));
}

// A server that answers one connection with fixed bytes, for responses an
// ordinary server library would not write (own reason phrases, interim
// responses), and keeps the request head exactly as it came.
class CannedServer {
 public:
  explicit CannedServer(std::string response) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "canned server: cannot listen";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, response = std::move(response)] {
      int conn = accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      char buf[4096];
      while (request_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(conn, buf, sizeof buf);
        if (n <= 0) break;
        request_.append(buf, n);
      }
      (void)!write(conn, response.data(), response.size());
      close(conn);
    });
  }
  ~CannedServer() {
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The request as received; waits until the one exchange is over.
  std::string Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string request_;  // written by thread_ until it ends
  std::thread thread_;
};

TEST(CurlClientWireTest, StatusTextAndHeadersComeFromTheFinalResponseAsSent) {
  struct Case {
    std::string response;
    int status;
    std::string status_text, header, body;
  } cases[] = {
      {"HTTP/1.1 200 Fine Thanks\r\nX-A: 1\r\nContent-Length: 2\r\n\r\nok", 200, "200 Fine Thanks",
       "1", "ok"},
      {"HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", 404, "404", "", ""},
      {"HTTP/1.1 100 Continue\r\nX-A: interim\r\n\r\n"
       "HTTP/1.1 503 Busy  Now\r\nx-a:  folded\r\n  on\r\nConnection: close\r\n\r\nlater",
       503, "503 Busy  Now", "folded on", "later"},
      // The reason phrase is kept as sent, trailing blanks included; only the
      // line ending is not part of it.
      {"HTTP/1.1 200 \r\nContent-Length: 0\r\n\r\n", 200, "200 ", "", ""},
      {"HTTP/1.1 404 Gone \t\r\nX-A: 2\r\nContent-Length: 0\r\n\r\n", 404, "404 Gone \t", "2", ""},
      {"HTTP/1.1 202 Taken\nX-A: 3\nContent-Length: 0\n\n", 202, "202 Taken", "3", ""},
  };
  auto client = NewCurlClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_text);
    CannedServer server(c.response);
    auto r = client->Do({"GET", server.url(), {}, nullptr});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->status_text, c.status_text);
    EXPECT_EQ(r->Header("X-A"), c.header);
    EXPECT_EQ(r->body, c.body);
  }
}

// libcurl drops a field written with an empty value unless it is asked in
// its own syntax; the server library above drops empty fields too, so this
// is checked on the wire.
TEST(CurlClientWireTest, EmptyAndBlankValuesAreSentEmpty) {
  CannedServer server("HTTP/1.1 204 No Content\r\n\r\n");
  auto r = NewCurlClient()->Do(
      {"GET", server.url(), {}, nullptr, {{"X-Empty", ""}, {"X-Blank", " \t"}, {"X-A", "1"}}});
  ASSERT_TRUE(r) << r.error().message;
  std::string request = server.Request();
  EXPECT_NE(request.find("\r\nX-Empty:\r\nX-Blank:\r\nX-A: 1\r\n"), std::string::npos) << request;
}

// libcurl follows every 3xx response that names a Location, not only the
// usual five: when the next hop cannot be reached, nothing was received yet
// that the caller could read, so the exchange failed.
TEST(CurlClientWireTest, UnreachableRedirectTargetIsASendFailure) {
  auto client = NewCurlClient();
  for (int code : {302, 300, 304, 399}) {
    SCOPED_TRACE(code);
    CannedServer server("HTTP/1.1 " + std::to_string(code) +
                        " Elsewhere\r\nLocation: http://127.0.0.1:1/gone\r\n"
                        "Content-Length: 4\r\n\r\nbody");
    auto r = client->Do({"GET", server.url(), {}, nullptr});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, Stage::kSend);
    EXPECT_TRUE(r.error().message.starts_with("GET \"" + server.url() + "\": "))
        << r.error().message;
  }
}

}  // namespace
}  // namespace korvel::http
