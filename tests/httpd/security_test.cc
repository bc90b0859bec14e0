// What the endpoint lets in: Host and Origin checks against DNS rebinding
// and foreign pages, the bearer token, the body size limit and the session
// cap; and the listen address rules.
#include <gtest/gtest.h>

#include "httpd/guard.h"
#include "httpd/http_fixture.h"
#include "httpd/options.h"
#include "test_util/log_capture.h"

namespace korvel::httpd::testing {
namespace {

// A blocking TCP socket connected to port on loopback, or -1.
int ConnectLoopback(uint16_t port) {
  // A raw socket lets the test choose exactly which bytes are sent and when, which the HTTP client
  // cannot do.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a failed connect the descriptor is closed before returning -1, so callers only ever close a
  // connected socket.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  close(fd);
  return -1;
}

// CheckRequest is given the rules and one request's Host, Origin and Authorization, and returns a
// verdict without a server.
TEST(GuardTest, Verdicts) {
  // With a loopback listener and an empty token, no Authorization is needed; Host must name
  // loopback, and an Origin, when present, must be loopback or listed.
  const GuardRules loopback{
      .loopback_listener = true, .origins = {"https://app.example.com"}, .token = ""};
  // An exposed listener accepts any Host but needs the exact bearer token; a prefix, a
  // one-character change or the Basic scheme gives kUnauthorized.
  const GuardRules exposed{.loopback_listener = false, .origins = {}, .token = "s3cret"};
  struct Case {
    const char* name;
    // A reference to one of the two rule sets above, which outlive the cases array.
    const GuardRules& rules;
    GuardInput in;
    Verdict want;
  } cases[] = {
      {"loopback host", loopback, {.host = "127.0.0.1:8080"}, Verdict::kAllow},
      {"localhost", loopback, {.host = "localhost:8080"}, Verdict::kAllow},
      {"ipv6 loopback", loopback, {.host = "[::1]:8080"}, Verdict::kAllow},
      {"rebound name", loopback, {.host = "evil.example:8080"}, Verdict::kForbidden},
      {"no host", loopback, {.host = ""}, Verdict::kForbidden},
      {"loopback origin",
       loopback,
       {.host = "127.0.0.1", .origin = "http://localhost:3000", .has_origin = true},
       Verdict::kAllow},
      {"listed origin",
       loopback,
       {.host = "127.0.0.1", .origin = "https://app.example.com", .has_origin = true},
       Verdict::kAllow},
      {"foreign origin",
       loopback,
       {.host = "127.0.0.1", .origin = "https://evil.example", .has_origin = true},
       Verdict::kForbidden},
      {"origin null",
       loopback,
       {.host = "127.0.0.1", .origin = "null", .has_origin = true},
       Verdict::kForbidden},
      {"origin lookalike",
       loopback,
       {.host = "127.0.0.1", .origin = "http://127.0.0.1.evil.example", .has_origin = true},
       Verdict::kForbidden},
      {"origin behind user information",
       loopback,
       {.host = "127.0.0.1", .origin = "http://localhost@evil.example", .has_origin = true},
       Verdict::kForbidden},
      {"ipv6 loopback origin",
       loopback,
       {.host = "127.0.0.1", .origin = "HTTP://[::1]:3000", .has_origin = true},
       Verdict::kAllow},
      {"any host when exposed",
       exposed,
       {.host = "api.example:80", .authorization = "Bearer s3cret"},
       Verdict::kAllow},
      {"bearer scheme any case",
       exposed,
       {.host = "api.example", .authorization = "bearer s3cret"},
       Verdict::kAllow},
      {"no token", exposed, {.host = "api.example"}, Verdict::kUnauthorized},
      {"wrong token",
       exposed,
       {.host = "api.example", .authorization = "Bearer s3cres"},
       Verdict::kUnauthorized},
      {"token prefix",
       exposed,
       {.host = "api.example", .authorization = "Bearer s3c"},
       Verdict::kUnauthorized},
      {"basic scheme",
       exposed,
       {.host = "api.example", .authorization = "Basic s3cret"},
       Verdict::kUnauthorized},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckRequest(c.rules, c.in), c.want) << c.name;
}

// ParseListenAddress writes host and port into options only when it accepts. Port 0 is accepted,
// and IPv6 must be bracketed.
TEST(ListenAddressTest, ParsesAndRefuses) {
  struct Case {
    const char* text;
    const char* host;  // null: refused
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080},
      {"[::1]:9", "::1", 9},
      {"0.0.0.0:0", "0.0.0.0", 0},
      {"localhost", nullptr, 0},
      {"::1:80", nullptr, 0},
      {"h:99999", nullptr, 0},
      {"h:", nullptr, 0},
      {":80", nullptr, 0},
  };
  for (const Case& c : cases) {
    HttpOptions options;
    auto parsed = ParseListenAddress(c.text, options);
    // Every refused form, whether the port is missing, too large or empty, or the host is empty,
    // gets the same message quoting the input.
    if (c.host == nullptr) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error().message(),
                "--http: expected HOST:PORT, got \"" + std::string(c.text) + "\"");
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(options.host, c.host) << c.text;
    EXPECT_EQ(options.port, c.port) << c.text;
  }
}

// LoadHttpSettings reads KORVEL_HTTP_* variables from the environment into options and fails with
// a message naming the variable.
TEST(HttpSettingsTest, ReadsAndRefuses) {
  struct Case {
    const char* name;
    const char* value;
    std::string error;  // empty: accepted
  } cases[] = {
      {"KORVEL_HTTP_FIRST_REQUEST_TIMEOUT", "5", ""},
      {"KORVEL_HTTP_FIRST_REQUEST_TIMEOUT", "0",
       "KORVEL_HTTP_FIRST_REQUEST_TIMEOUT must be a positive number of seconds"},
      {"KORVEL_HTTP_REPLAY_TOTAL_MB", "-5",
       "KORVEL_HTTP_REPLAY_TOTAL_MB must be a positive number"},
      {"KORVEL_HTTP_BODY_TIMEOUT", "0",
       "KORVEL_HTTP_BODY_TIMEOUT must be a positive number of seconds"},
      {"KORVEL_HTTP_DRAIN_SECONDS", "30", ""},
      {"KORVEL_HTTP_DRAIN_SECONDS", "ten",
       "KORVEL_HTTP_DRAIN_SECONDS must be a positive number of seconds"},
      {"KORVEL_HTTP_SESSION_IDLE", "-1",
       "KORVEL_HTTP_SESSION_IDLE must be a positive number of seconds"},
      {"KORVEL_HTTP_MAX_CONNECTIONS", "1x",
       "KORVEL_HTTP_MAX_CONNECTIONS must be a positive number"},
  };
  // Each case sets a single variable and removes it before the check, so a failed expectation
  // cannot leak a value into the next case or test.
  for (const Case& c : cases) {
    setenv(c.name, c.value, 1);
    HttpOptions options;
    auto loaded = LoadHttpSettings(options);
    unsetenv(c.name);
    EXPECT_EQ(loaded ? "" : loaded.error().message(), c.error) << c.name << "=" << c.value;
  }
  // Several variables are set together to check where each lands; REPLAY_SESSION_MB is in
  // mebibytes, so 2 becomes 2 * 1024 * 1024 = 2097152 bytes.
  setenv("KORVEL_HTTP_FIRST_REQUEST_TIMEOUT", "5", 1);
  setenv("KORVEL_HTTP_DRAIN_SECONDS", "30", 1);
  setenv("KORVEL_HTTP_BODY_TIMEOUT", "3", 1);
  setenv("KORVEL_HTTP_REPLAY_SESSION_MB", "2", 1);
  HttpOptions options;
  ASSERT_TRUE(LoadHttpSettings(options));
  unsetenv("KORVEL_HTTP_FIRST_REQUEST_TIMEOUT");
  unsetenv("KORVEL_HTTP_DRAIN_SECONDS");
  unsetenv("KORVEL_HTTP_BODY_TIMEOUT");
  unsetenv("KORVEL_HTTP_REPLAY_SESSION_MB");
  EXPECT_EQ(options.first_request_timeout, std::chrono::seconds(5));
  EXPECT_EQ(options.drain, std::chrono::seconds(30));
  EXPECT_EQ(options.body_timeout, std::chrono::seconds(3));
  EXPECT_EQ(options.replay.session_bytes, 2u * 1024 * 1024);
  // With the variables removed again, all three timeouts fall back to 10 s.
  HttpOptions defaults;
  ASSERT_TRUE(LoadHttpSettings(defaults));
  EXPECT_EQ(defaults.first_request_timeout, std::chrono::seconds(10));
  EXPECT_EQ(defaults.drain, std::chrono::seconds(10));
  EXPECT_EQ(defaults.body_timeout, std::chrono::seconds(10));
}

// CheckExposure refuses a non-loopback host without a token.
TEST(ListenAddressTest, NonLoopbackNeedsAToken) {
  HttpOptions options;
  options.host = "0.0.0.0";
  auto refused = CheckExposure(options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "KORVEL_HTTP_TOKEN must be set to listen on 0.0.0.0 (a non-loopback address)");
  options.token = "t";
  EXPECT_TRUE(CheckExposure(options));
  options = {};
  options.host = "127.0.0.2";
  EXPECT_TRUE(CheckExposure(options));
}

// The same guard rules apply end to end: an overridden Host header or a foreign Origin gets 403,
// while a localhost Origin on any port is let in.
TEST(HttpSecurityTest, ForeignHostAndOriginGet403) {
  TestServer server;
  McpHttpClient client(server.port());
  auto host = client.Post(kInitialize, {{"Host", "evil.example"}});
  ASSERT_TRUE(host);
  EXPECT_EQ(host->status, 403);
  auto origin = client.Post(kInitialize, {{"Origin", "https://evil.example"}});
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->status, 403);
  auto local = client.Post(kInitialize, {{"Origin", "http://localhost:5173"}});
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 200);
}

// LogCapture collects what is logged while the server runs; "tok-7f3" is the prefix shared by the
// right and the wrong token, so neither may appear.
TEST(HttpSecurityTest, TokenIsRequiredAndNeverLogged) {
  korvel::testing::LogCapture log;
  HttpOptions options;
  options.token = "tok-7f3a";
  TestServer server(options);
  McpHttpClient client(server.port());
  auto none = client.Post(kInitialize);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  // A 401 names the Bearer scheme so the client knows what to send.
  EXPECT_EQ(none->get_header_value("WWW-Authenticate"), "Bearer");
  auto wrong = client.Post(kInitialize, {{"Authorization", "Bearer tok-7f3b"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  auto right = client.Post(kInitialize, {{"Authorization", "Bearer tok-7f3a"}});
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  EXPECT_EQ(log.Text().find("tok-7f3"), std::string::npos);
}

// The body is about 2 KB against a limit of 1024 bytes, so the server refuses it with 413.
TEST(HttpSecurityTest, OversizeBodyGets413) {
  HttpOptions options;
  options.body_limit = 1024;
  TestServer server(options);
  McpHttpClient client(server.port());
  std::string big = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" +
                    std::string(2000, 'x') + "\"}}";
  auto res = client.Post(big);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
}

// A client that writes its whole body before reading the answer (as fetch
// does) still reads the 413: the server drains the body before it closes.
TEST(HttpSecurityTest, OversizeBodySentWholeStillReads413) {
  // A 16 MiB body is far over the limit, and the whole of it is written before anything is read.
  HttpOptions options;
  options.body_limit = 1024;
  TestServer server(options);
  int fd = ConnectLoopback(server.port());
  ASSERT_GE(fd, 0);
  const size_t body_size = 16 * 1024 * 1024;
  std::string request =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Accept: application/json, text/event-stream\r\nContent-Length: " +
      std::to_string(body_size) + "\r\n\r\n" + std::string(body_size, ' ');
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL makes a reset connection show up as a failed send rather than a SIGPIPE that
    // would kill the test process.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    // A failed send stops the loop, and the check below then reports that the body was cut short.
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  EXPECT_EQ(sent, request.size()) << "the server reset the connection while the body was sent";
  // The 20 s receive timeout keeps recv from blocking forever if no answer comes; on timeout recv
  // returns -1 and the assertion fails.
  timeval wait{.tv_sec = 20, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buf[64] = {};
  // Reading at most 63 bytes keeps buf null-terminated for the failure message.
  ssize_t got = recv(fd, buf, sizeof buf - 1, 0);
  ASSERT_GT(got, 0);
  EXPECT_TRUE(std::string_view(buf, got).starts_with("HTTP/1.1 413")) << buf;
  close(fd);
}

// With a cap of two, a third initialize is refused and told through Retry-After how long to wait,
// in seconds.
TEST(HttpSecurityTest, SessionsOverTheCapGet503) {
  HttpOptions options;
  options.max_sessions = 2;
  TestServer server(options);
  McpHttpClient a(server.port()), b(server.port()), c(server.port());
  a.Initialize();
  b.Initialize();
  auto third = c.Post(kInitialize);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 503);
  // The sessions are idle for 30 minutes before the first may be ended.
  EXPECT_EQ(third->get_header_value("Retry-After"), "1800");
  // Ending one makes room.
  ASSERT_TRUE(a.http().Delete("/mcp", {{"Mcp-Session-Id", a.session_id()}}));
  // The same client c tries again once a's DELETE has freed a slot.
  auto again = c.Post(kInitialize);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

// The one-second read timeout cuts off a client whose headers never finish.
TEST(HttpSecurityTest, SlowClientIsCutOff) {
  HttpOptions options;
  options.read_timeout = std::chrono::seconds(1);
  TestServer server(options);
  // Headers that never end: the server closes the connection.
  int fd = ConnectLoopback(server.port());
  ASSERT_GE(fd, 0);
  // There is no blank line after the headers, so the request never completes.
  const char partial[] = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ASSERT_GT(send(fd, partial, sizeof partial - 1, 0), 0);
  timeval wait{.tv_sec = 20, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buf[64];
  EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 0);  // closed, not timed out (-1)
  close(fd);
}

}  // namespace
}  // namespace korvel::httpd::testing
