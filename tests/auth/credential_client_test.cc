// The credential client: what a request carries besides the fixed fields,
// and how the fields a caller forwarded with its call take their place.
#include "auth/credential_client.h"

#include <gtest/gtest.h>

#include "test_util/fake_http_client.h"

namespace korvel::auth {
namespace {

using testing::FakeHttpClient;

class CredentialClientTest : public ::testing::Test {
 protected:
  CredentialClientTest() {
    cfg_.api_base_url = "http://api.test";
    cfg_.oauth.token_url = "http://auth.test/token";
    cfg_.oauth.client_id = "app";
    cfg_.api_key = "k-1";
    tokens_->Respond([](const http::HttpRequest&) {
      http::HttpResponse r = FakeHttpClient::Text(200, "200 OK", R"({"access_token":"t-1"})");
      r.headers = {{"Content-Type", "application/json"}};
      return r;
    });
    api_->AllowAll();
  }

  // The credential fields the API got for one GET carrying own as its own.
  Headers Sent(Headers own) {
    auto creds = std::make_shared<Credentials>(cfg_, tokens_);
    specloader::Security security;
    security.schemes.push_back({.name = "key",
                                .type = "apiKey",
                                .in = "header",
                                .param = "X-Key",
                                .http_scheme = "",
                                .token_url = ""});
    creds->Describe(security);
    auto client = NewCredentialClient(api_, creds);
    http::HttpRequest req;
    req.url = "http://api.test/x";
    req.credential_headers = std::move(own);
    EXPECT_TRUE(client->Do(req));
    return api_->requests().back().credential_headers;
  }

  config::Config cfg_;
  std::shared_ptr<FakeHttpClient> tokens_ = std::make_shared<FakeHttpClient>();
  std::shared_ptr<FakeHttpClient> api_ = std::make_shared<FakeHttpClient>();
};

TEST_F(CredentialClientTest, ForwardedFieldsWinAndAForwardedAuthorizationNeedsNoToken) {
  EXPECT_EQ(Sent({}), (Headers{{"Authorization", "Bearer t-1"}, {"X-Key", "k-1"}}));
  EXPECT_EQ(tokens_->requests().size(), 1u);

  EXPECT_EQ(Sent({{"authorization", "Bearer alice"}, {"x-key", "alice-key"}}),
            (Headers{{"authorization", "Bearer alice"}, {"x-key", "alice-key"}}));
  EXPECT_EQ(tokens_->requests().size(), 1u);  // no token asked for
}

}  // namespace
}  // namespace korvel::auth
