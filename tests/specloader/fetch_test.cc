// Fetching the description: what FetchRaw asks its client for and how it
// tells each way the answer can fail (against the fake client), and whole
// fetches through the real client from a loopback upstream.
#include "specloader/fetch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "http/curl_client.h"
#include "specloader/parse.h"
#include "test_util/fake_http_client.h"
#include "test_util/fake_upstream.h"

namespace korvel::specloader {
namespace {

using korvel::testing::FakeHttpClient;
using korvel::testing::FakeUpstream;
using Stage = http::HttpError::Stage;

constexpr const char* kDoc = R"({"paths":{"/pets":{"get":{"operationId":"listPets"}}}})";

// Whole fetches go through a real client made as korvel-mcp makes the
// fetch's own.
std::shared_ptr<http::HttpClient> RealClient() {
  return http::NewCurlClient({.timeout = kFetchTimeout});
}

TEST(FetchTest, DocumentURLDropsEveryTrailingSlash) {
  EXPECT_EQ(DocumentURL("http://h:1"), "http://h:1/openapi.json");
  EXPECT_EQ(DocumentURL("http://h:1/api//"), "http://h:1/api/openapi.json");
  EXPECT_EQ(DocumentURL("http://h/?v=1/"), "http://h/?v=1/openapi.json");
  EXPECT_EQ(DocumentURL("///"), "/openapi.json");
}

// The fake client's tests fetch from a base URL with a password, which every
// error text shows hidden.
constexpr const char* kBase = "http://reader:s3cret@api.test/v1/";
constexpr const char* kShown = "http://reader:***@api.test/v1/openapi.json";

class FetchRawTest : public ::testing::Test {
 protected:
  FetchRawTest() { client.AllowOnly({"GET http://reader:s3cret@api.test/v1/openapi.json"}); }

  // The error text of a fetch that the client answers with answer.
  std::string FailureText(FakeHttpClient::Reply answer) {
    client.Answer(std::move(answer));
    auto raw = FetchRaw(client, kBase);
    EXPECT_FALSE(raw);
    return raw ? "<fetched>" : raw.error().message();
  }

  FakeHttpClient client;
};

TEST_F(FetchRawTest, GetsTheDocumentURLAndReturnsTheBodyAsReceived) {
  constexpr char kBytes[] = "openapi: 3.0.0\r\n\xff\0tail";  // any bytes, a NUL too
  const std::string body(kBytes, sizeof kBytes - 1);
  client.Answer(http::HttpResponse{200, "200 OK", {{"Content-Type", "text/yaml"}}, body});
  auto raw = FetchRaw(client, kBase);
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_EQ(*raw, body);
  auto reqs = client.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, std::nullopt);
  EXPECT_TRUE(reqs[0].headers.empty());
}

TEST_F(FetchRawTest, EveryStatusButOKFailsWithTheStatusTextAsSent) {
  for (const char* text :
       {"204 No Content", "201 Created", "404 Not Found", "500 Internal Server Error", "404 "}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FailureText(FakeHttpClient::Text(std::stoi(text), text, kDoc)),
              std::string("fetch ") + kShown + ": status " + text);
  }
}

// The status is judged before the body: a body that broke off is a read
// failure only when the status was 200.
TEST_F(FetchRawTest, BrokenBodyIsToldByItsStatus) {
  EXPECT_EQ(FailureText(std::unexpected(
                http::HttpError{Stage::kRead, "transfer closed", 503, "503 Service Unavailable"})),
            std::string("fetch ") + kShown + ": status 503 Service Unavailable");
  EXPECT_EQ(
      FailureText(std::unexpected(http::HttpError{Stage::kRead, "transfer closed", 200, "200 OK"})),
      std::string("read ") + kShown + ": transfer closed");
}

TEST_F(FetchRawTest, NoResponseIsAFetchFailureWrappingTheClientsText) {
  for (Stage stage : {Stage::kSend, Stage::kBuild}) {
    client.Answer(std::unexpected(http::HttpError{stage, "GET \"x\": Connection refused"}));
    auto raw = FetchRaw(client, kBase);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().message(),
              std::string("fetch ") + kShown + ": GET \"x\": Connection refused");
    ASSERT_NE(raw.error().cause(), nullptr);
    EXPECT_EQ(raw.error().cause()->message(), "GET \"x\": Connection refused");
  }
}

TEST(FetchFromTest, ParsesWhatItFetched) {
  FakeHttpClient client;
  client.AllowOnly({"GET http://api.test/openapi.json"});
  client.Answer(FakeHttpClient::Text(200, "200 OK", kDoc));
  auto loaded = FetchFrom(client, "http://api.test");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->raw, kDoc);
  ASSERT_EQ(loaded->specs.size(), 1u);
  EXPECT_EQ(loaded->specs[0].name, "listPets");

  client.Answer(FakeHttpClient::Text(404, "404 Not Found", kDoc));
  loaded = FetchFrom(client, "http://api.test");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "fetch http://api.test/openapi.json: status 404 Not Found");
}

TEST(FetchTest, FetchesTheDocumentUnderTheBaseURL) {
  FakeUpstream up;
  auto client = RealClient();
  up.Handle("GET", "/api/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kDoc, "application/json");
  });
  for (const std::string& base : {up.url() + "/api", up.url() + "/api///"}) {
    auto loaded = FetchFrom(*client, base);
    ASSERT_TRUE(loaded) << base << ": " << loaded.error().message();
    EXPECT_EQ(loaded->raw, kDoc);
    ASSERT_EQ(loaded->specs.size(), 1u);
    EXPECT_EQ(loaded->specs[0].name, "listPets");
  }
  for (const auto& r : up.requests()) EXPECT_EQ(r.method + " " + r.target, "GET /api/openapi.json");
  EXPECT_EQ(up.requests().size(), 2u);
}

TEST(FetchTest, FollowsRedirects) {
  FakeUpstream up;
  auto client = RealClient();
  up.Handle("GET", "/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/v2/openapi.json");
  });
  up.Handle("GET", "/v2/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kDoc, "application/json");
  });
  auto raw = FetchRaw(*client, up.url());
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_EQ(*raw, kDoc);
}

TEST(FetchTest, EveryStatusButOKFails) {
  FakeUpstream up;
  struct Case {
    int status;
    const char* text;
  } cases[] = {{204, "204 No Content"},
               {201, "201 Created"},
               {404, "404 Not Found"},
               {500, "500 Internal Server Error"}};
  for (auto [status, text] : cases) {
    up.Handle("GET", "/openapi.json", [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(kDoc, "application/json");
    });
    // A client per case, as the server writes a body even after a 204, where
    // none may follow: on a reused connection the next case would read it.
    auto client = RealClient();
    auto raw = FetchRaw(*client, up.url() + "/");
    ASSERT_FALSE(raw) << status;
    EXPECT_EQ(raw.error().message(), "fetch " + up.url() + "/openapi.json: status " + text);
  }
}

// The status is judged before the body is read: a failing status is told as
// such even when its body then breaks off.
TEST(FetchTest, StatusIsToldBeforeABrokenBody) {
  FakeUpstream up;
  auto client = RealClient();
  up.Handle("GET", "/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("oops", 4);
      return false;
    });
  });
  auto raw = FetchRaw(*client, up.url());
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().message(),
            "fetch " + up.url() + "/openapi.json: status 500 Internal Server Error");
}

TEST(FetchTest, EmptyBodyIsNoDescription) {
  FakeUpstream up;
  auto client = RealClient();
  up.SetDocument("");
  auto loaded = FetchFrom(*client, up.url());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "decode spec: no \"paths\" object: not an API description");
}

TEST(FetchTest, ParseErrorsComeBackWithoutTheURL) {
  FakeUpstream up;
  auto client = RealClient();
  up.SetDocument("[]");
  auto loaded = FetchFrom(*client, up.url());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "decode spec: document: expected an object, found an array");
}

TEST(FetchTest, TransportFailuresNameTheURLWithoutItsPassword) {
  FakeUpstream up;
  auto client = RealClient();
  std::string port = std::to_string(up.port());
  std::string base = "http://reader:s3cret@127.0.0.1:" + port;
  std::string shown = "http://reader:***@127.0.0.1:" + port + "/openapi.json";

  up.Handle("GET", "/openapi.json",
            [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  auto raw = FetchRaw(*client, base);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().message(), "fetch " + shown + ": status 503 Service Unavailable");

  // The body breaks off before its announced length.
  up.Handle("GET", "/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("{\"paths\"", 8);
      return false;
    });
  });
  raw = FetchRaw(*client, base);
  ASSERT_FALSE(raw);
  EXPECT_TRUE(raw.error().message().starts_with("read " + shown + ": ")) << raw.error().message();
  EXPECT_EQ(raw.error().message().find("s3cret"), std::string::npos) << raw.error().message();

  up.Stop();
  raw = FetchRaw(*client, base);
  ASSERT_FALSE(raw);
  EXPECT_TRUE(raw.error().message().starts_with("fetch " + shown + ": ")) << raw.error().message();
  EXPECT_EQ(raw.error().message().find("s3cret"), std::string::npos) << raw.error().message();
  ASSERT_NE(raw.error().cause(), nullptr);
  EXPECT_FALSE(raw.error().cause()->message().empty());
}

TEST(FetchDescriptionTest, ReadsAFileOrFetchesAURL) {
  std::string path = ::testing::TempDir() + "korvel-desc-" + std::to_string(getpid()) + ".yaml";
  std::ofstream(path) << "openapi: 3.0.0\n";
  testing::FakeHttpClient client;
  client.AllowOnly({"GET https://docs.test/api.json", "GET HTTPS://docs.test/api.json"});
  client.Answer(testing::FakeHttpClient::Text(200, "200 OK", "{}"));
  struct Case {
    std::string location;
    std::string want;  // the bytes, or the error text
  } cases[] = {
      {path, "openapi: 3.0.0\n"},
      {"file://" + path, "openapi: 3.0.0\n"},
      {"FILE:" + path, "openapi: 3.0.0\n"},
      {"file://localhost" + path, "openapi: 3.0.0\n"},
      {"HTTPS://docs.test/api.json", "{}"},
      {"https://docs.test/api.json", "{}"},
      {"/nonexistent/api.json", "fetch /nonexistent/api.json: no such file"},
      {::testing::TempDir(), "fetch " + ::testing::TempDir() + ": is a directory"},
  };
  for (const auto& c : cases) {
    auto got = FetchDescription(client, c.location);
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.location;
  }
  EXPECT_EQ(FetchDescription(client, path, 15).value(), "openapi: 3.0.0\n");
  auto over = FetchDescription(client, path, 14);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(),
            "fetch " + path + ": file exceeds the 14-byte limit (read at least 15 bytes)");
  std::remove(path.c_str());
}

TEST(FetchDescriptionTest, FirstServerURLWithItsVariables) {
  struct Case {
    const char* doc;
    const char* want;
  } cases[] = {
      {R"({"paths":{},"servers":[{"url":"https://{region}.api.test/{v}","variables":{"region":{"default":"eu"},"v":{"default":"v2"}}},{"url":"https://b.test"}]})",
       "https://eu.api.test/v2"},
      {R"({"paths":{},"servers":[{"url":"/v1","variables":{"x":{"enum":["a"]}}}]})", "/v1"},
      {R"({"paths":{},"servers":[{"url":"https://{host}"}]})", "https://{host}"},
      {R"({"paths":{},"servers":[]})", ""},
      {R"({"paths":{},"servers":{"url":"https://a.test"}})", ""},
      {R"({"paths":{},"servers":[{"url":7}]})", ""},
      {R"({"openapi":"3.0.0","paths":{}})", ""},
  };
  for (const auto& c : cases) {
    auto d = ParseDescription(c.doc);
    ASSERT_TRUE(d) << c.doc << ": " << d.error().message();
    EXPECT_EQ(d->server_url, c.want) << c.doc;
  }
}

}  // namespace
}  // namespace korvel::specloader
