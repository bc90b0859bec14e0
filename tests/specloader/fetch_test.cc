#include <gtest/gtest.h>

#include <string>

#include "specloader/specloader.h"
#include "test_util/fake_upstream.h"

namespace korvel::specloader {
namespace {

using korvel::testing::FakeUpstream;

constexpr const char* kDoc = R"({"paths":{"/pets":{"get":{"operationId":"listPets"}}}})";

TEST(FetchTest, DocumentURLDropsEveryTrailingSlash) {
  EXPECT_EQ(DocumentURL("http://h:1"), "http://h:1/openapi.json");
  EXPECT_EQ(DocumentURL("http://h:1/api//"), "http://h:1/api/openapi.json");
  EXPECT_EQ(DocumentURL("http://h/?v=1/"), "http://h/?v=1/openapi.json");
  EXPECT_EQ(DocumentURL("///"), "/openapi.json");
}

TEST(FetchTest, FetchesTheDocumentUnderTheBaseURL) {
  FakeUpstream up;
  up.Handle("GET", "/api/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kDoc, "application/json");
  });
  for (const std::string& base : {up.url() + "/api", up.url() + "/api///"}) {
    auto loader = FetchFrom(base);
    ASSERT_TRUE(loader) << base << ": " << loader.error().message();
    EXPECT_EQ(loader->raw, kDoc);
    ASSERT_EQ(loader->specs.size(), 1u);
    EXPECT_EQ(loader->specs[0].name, "listPets");
  }
  for (const auto& r : up.requests()) EXPECT_EQ(r.method + " " + r.target, "GET /api/openapi.json");
  EXPECT_EQ(up.requests().size(), 2u);
}

TEST(FetchTest, FollowsRedirects) {
  FakeUpstream up;
  up.Handle("GET", "/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/v2/openapi.json");
  });
  up.Handle("GET", "/v2/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kDoc, "application/json");
  });
  auto raw = FetchRaw(up.url());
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
    auto raw = FetchRaw(up.url() + "/");
    ASSERT_FALSE(raw) << status;
    EXPECT_EQ(raw.error().message(), "fetch " + up.url() + "/openapi.json: status " + text);
  }
}

// The status is judged before the body is read: a failing status is told as
// such even when its body then breaks off.
TEST(FetchTest, StatusIsToldBeforeABrokenBody) {
  FakeUpstream up;
  up.Handle("GET", "/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("oops", 4);
      return false;
    });
  });
  auto raw = FetchRaw(up.url());
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().message(),
            "fetch " + up.url() + "/openapi.json: status 500 Internal Server Error");
}

TEST(FetchTest, EmptyBodyIsAnEmptyDocument) {
  FakeUpstream up;
  up.SetDocument("");
  auto loader = FetchFrom(up.url());
  ASSERT_TRUE(loader) << loader.error().message();
  EXPECT_TRUE(loader->specs.empty());
  EXPECT_TRUE(loader->raw.empty());
}

TEST(FetchTest, ParseErrorsComeBackWithoutTheURL) {
  FakeUpstream up;
  up.SetDocument("[]");
  auto loader = FetchFrom(up.url());
  ASSERT_FALSE(loader);
  EXPECT_EQ(loader.error().message(), "decode spec: document: expected an object, found an array");
}

TEST(FetchTest, TransportFailuresNameTheURLWithoutItsPassword) {
  FakeUpstream up;
  std::string port = std::to_string(up.port());
  std::string base = "http://reader:s3cret@127.0.0.1:" + port;
  std::string shown = "http://reader:***@127.0.0.1:" + port + "/openapi.json";

  up.Handle("GET", "/openapi.json",
            [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  auto raw = FetchRaw(base);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().message(), "fetch " + shown + ": status 503 Service Unavailable");

  // The body breaks off before its announced length.
  up.Handle("GET", "/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("{\"paths\"", 8);
      return false;
    });
  });
  raw = FetchRaw(base);
  ASSERT_FALSE(raw);
  EXPECT_TRUE(raw.error().message().starts_with("read " + shown + ": ")) << raw.error().message();
  EXPECT_EQ(raw.error().message().find("s3cret"), std::string::npos) << raw.error().message();

  up.Stop();
  raw = FetchRaw(base);
  ASSERT_FALSE(raw);
  EXPECT_TRUE(raw.error().message().starts_with("fetch " + shown + ": ")) << raw.error().message();
  EXPECT_EQ(raw.error().message().find("s3cret"), std::string::npos) << raw.error().message();
  ASSERT_NE(raw.error().cause(), nullptr);
  EXPECT_FALSE(raw.error().cause()->message().empty());
}

}  // namespace
}  // namespace korvel::specloader
