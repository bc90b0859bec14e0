#include "auth/credential_client.h"

#include <utility>

#include "util/text.h"
#include "util/url.h"

namespace korvel::auth {
namespace {

using Reply = std::expected<http::HttpResponse, http::HttpError>;

// url with its query fields of the given names dropped and fields added at
// the end, before any fragment.
std::string WithQuery(const std::string& url,
                      const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<std::string> names;
  for (const auto& field : fields) names.push_back(field.first);
  std::string query(url::Query(url::WithoutQueryFields(url, names)));
  for (const auto& [name, value] : fields) {
    query += (query.empty() ? "" : "&") + name + "=" + value;
  }
  return url::WithQuery(url, query);
}

class CredentialClient : public http::HttpClient {
 public:
  CredentialClient(std::shared_ptr<http::HttpClient> inner, std::shared_ptr<Credentials> creds)
      : inner_(std::move(inner)), creds_(std::move(creds)) {}

  Reply Do(const http::HttpRequest& req) override {
    const Context& ctx = req.ctx ? *req.ctx : Context::Background();
    auto placed = creds_->For(ctx, req.credential_headers);
    if (!placed) {
      return std::unexpected(
          http::HttpError{http::HttpError::Stage::kCredentials, placed.error().message()});
    }
    Reply resp = Send(req, *placed);
    if (resp && resp->status == 401 && !placed->token.empty()) {
      // The token may have been revoked or expired early: one new token,
      // one more try.
      creds_->RejectToken(placed->token);
      auto again = creds_->For(ctx, req.credential_headers);
      if (!again) {
        return std::unexpected(
            http::HttpError{http::HttpError::Stage::kCredentials, again.error().message()});
      }
      resp = Send(req, *again);
    }
    return resp;
  }

 private:
  Reply Send(const http::HttpRequest& req, const Placed& placed) const {
    http::HttpRequest sent = req;
    if (!placed.query.empty()) sent.url = WithQuery(req.url, placed.query);
    for (const auto& field : placed.query) sent.secret_query.push_back(field.first);
    sent.credential_headers = placed.headers;
    Reply resp = inner_->Do(sent);
    if (!resp) {
      for (const std::string& secret : placed.secrets)
        text::MaskCredential(resp.error().message, secret);
    }
    return resp;
  }

  const std::shared_ptr<http::HttpClient> inner_;
  const std::shared_ptr<Credentials> creds_;
};

}  // namespace

std::shared_ptr<http::HttpClient> NewCredentialClient(std::shared_ptr<http::HttpClient> inner,
                                                      std::shared_ptr<Credentials> creds) {
  return std::make_shared<CredentialClient>(std::move(inner), std::move(creds));
}

}  // namespace korvel::auth
