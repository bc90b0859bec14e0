// The header client follows redirects itself because libcurl, following
// them, sends every header field but Authorization and Cookie to whichever
// host a redirect names. Each hop goes to the inner client with redirects
// off; this file decides what the next hop carries.
#include "http/header_client.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "http/redirect.h"
#include "http/url_origin.h"
#include "util/text.h"
#include "util/url.h"

namespace korvel::http {
namespace {

using Reply = std::expected<HttpResponse, HttpError>;

bool Names(const Headers& fields, std::string_view name) {
  for (const auto& field : fields) {
    if (SameFieldName(field.first, name)) return true;
  }
  return false;
}

// Fields of the request's own that carry credentials of their own.
bool IsCredentialField(std::string_view name) {
  return SameFieldName(name, "Authorization") || SameFieldName(name, "Cookie");
}

// The fields a hop on the starting origin gets: the configured ones, and the
// default User-Agent unless they set one.
Headers OnOriginFields(const Headers& configured, const Headers& agent) {
  Headers fields = configured;
  if (!Names(configured, "User-Agent")) fields.insert(fields.end(), agent.begin(), agent.end());
  return fields;
}

// on_origin with the request's own credential fields in place of those of
// the same name.
Headers WithCredentials(const Headers& on_origin, const Headers& credentials) {
  if (credentials.empty()) return on_origin;
  Headers fields;
  for (const auto& field : on_origin) {
    if (!Names(credentials, field.first)) fields.push_back(field);
  }
  fields.insert(fields.end(), credentials.begin(), credentials.end());
  return fields;
}

// A failure after the first hop is the request's: libcurl, following by
// itself, names the request that started the chain.
HttpError AsRequests(HttpError err, const HttpRequest& hop, const HttpRequest& req) {
  if (err.stage == HttpError::Stage::kRead) return err;
  std::string hop_prefix = SendErrorText(hop.method, hop.url, "");
  std::string_view detail = err.message;
  if (err.stage == HttpError::Stage::kSend && detail.starts_with(hop_prefix))
    detail.remove_prefix(hop_prefix.size());
  HttpError out{HttpError::Stage::kSend, SendErrorText(req.method, req.url, detail)};
  out.sent = err.sent;
  return out;
}

// Where a chain of hops started and whether every hop so far stayed there.
struct Scope {
  std::optional<url::Url> start;  // none when the first URL cannot be parsed
  bool on_origin = true;
};

// The URL a redirect leads to from url, with the user information scope
// allows: the start's on its origin (unless the Location names its own),
// none once the chain has left it. Fails with the error's detail.
Result<std::string> NextUrl(const std::string& url, const HttpResponse& resp, Scope& scope) {
  auto next = ResolveLocation(url, resp.Header("Location"));
  if (!next) return Fail("The redirect target URL could not be parsed: " + next.error().message());
  auto to = ParseRequestURL(*next);
  if (!to) return Fail(to.error());
  if (to->scheme != "http" && to->scheme != "https")
    return Fail("Protocol \"" + to->scheme + "\" not supported or disabled in libcurl");
  scope.on_origin = scope.on_origin && scope.start && to->origin() == scope.start->origin();
  if (!scope.on_origin) return WithUserinfo(*next, "", "");
  if (to->user.empty()) return WithUserinfo(*next, scope.start->user, scope.start->password);
  return next;
}

// Turns hop into the hop after the redirect resp. Fails with the detail of
// the error.
std::expected<void, Error> ToNextHop(HttpRequest& hop, const HttpResponse& resp, Scope& scope) {
  auto url = NextUrl(hop.url, resp, scope);
  if (!url) return std::unexpected(url.error());
  hop.url = std::move(*url);
  FollowMethod(resp.status, hop);
  if (!scope.on_origin) {
    hop.url = url::WithoutQueryFields(hop.url, hop.secret_query);
    std::erase_if(hop.headers, [](const auto& field) { return IsCredentialField(field.first); });
  }
  return {};
}

// The request as the first hop of its chain, which then carries the chain's
// method and time limit.
HttpRequest FirstHop(const HttpRequest& req) {
  HttpRequest hop = req;
  if (hop.method.empty()) hop.method = "GET";
  hop.follow_redirects = false;
  hop.exchange_start = req.exchange_start.value_or(std::chrono::steady_clock::now());
  return hop;
}

class HeaderClient : public HttpClient {
 public:
  HeaderClient(std::shared_ptr<HttpClient> inner, Headers headers, std::string user_agent,
               int max_redirects)
      : inner_(std::move(inner)),
        configured_(std::move(headers)),
        off_origin_{{"User-Agent", std::move(user_agent)}},
        on_origin_(OnOriginFields(configured_, off_origin_)),
        max_redirects_(max_redirects) {}

  Reply Do(const HttpRequest& req) override;

 private:
  Reply Exchange(const HttpRequest& req) const;
  Reply Send(HttpRequest& hop, bool on_origin) const;
  HttpError Hide(HttpError err, const HttpRequest& req) const;

  const std::shared_ptr<HttpClient> inner_;
  const Headers configured_;
  const Headers off_origin_;  // what any other hop gets added: the default User-Agent
  const Headers on_origin_;   // what a hop on the starting origin gets added
  const int max_redirects_;
};

Reply HeaderClient::Do(const HttpRequest& req) {
  Reply resp = Exchange(req);
  if (!resp) return std::unexpected(Hide(std::move(resp.error()), req));
  return resp;
}

Reply HeaderClient::Exchange(const HttpRequest& req) const {
  // With no configured field there is no credential to keep from another
  // origin: the inner client follows the redirects itself, as it does for
  // a client without configured fields (libcurl keeps a URL's user and
  // password, and Authorization, to the host the request started at).
  if (configured_.empty() && req.credential_headers.empty() && req.secret_query.empty()) {
    HttpRequest only = req;
    return Send(only, /*on_origin=*/true);
  }
  const HttpRequest first = FirstHop(req);
  HttpRequest hop = first;
  Scope scope;
  scope.start = url::Parse(req.url);
  for (int followed = 0;; ++followed) {
    Reply resp = Send(hop, scope.on_origin);
    if (!resp && followed > 0) return std::unexpected(AsRequests(resp.error(), hop, first));
    if (!resp || !req.follow_redirects || !IsFollowedRedirect(*resp)) return resp;
    std::expected<void, Error> next =
        followed == max_redirects_
            ? Fail("Maximum (" + std::to_string(max_redirects_) + ") redirects followed")
            : ToNextHop(hop, *resp, scope);
    if (!next) {
      return std::unexpected(HttpError{
          HttpError::Stage::kSend, SendErrorText(first.method, first.url, next.error().message())});
    }
  }
}

// Sends hop with the fields its origin gets; hop keeps its own fields
// without copying its body.
Reply HeaderClient::Send(HttpRequest& hop, bool on_origin) const {
  const Headers added =
      on_origin ? WithCredentials(on_origin_, hop.credential_headers) : off_origin_;
  Headers own = std::move(hop.headers);
  hop.headers.clear();
  for (const auto& field : own) {
    if (!Names(added, field.first) && !Names(configured_, field.first) &&
        !Names(hop.credential_headers, field.first))
      hop.headers.push_back(field);
  }
  hop.headers.insert(hop.headers.end(), added.begin(), added.end());
  Reply resp = inner_->Do(hop);
  hop.headers = std::move(own);
  return resp;
}

// err with every configured value, the request's credential values (each in
// its encoded forms too) and the URL's password masked.
HttpError HeaderClient::Hide(HttpError err, const HttpRequest& req) const {
  for (const auto& field : configured_) text::MaskCredential(err.message, field.second);
  for (const auto& field : req.credential_headers) text::MaskCredential(err.message, field.second);
  if (auto parsed = url::Parse(req.url)) text::MaskSecret(err.message, parsed->password);
  return err;
}

}  // namespace

std::shared_ptr<HttpClient> NewHeaderClient(std::shared_ptr<HttpClient> inner, Headers headers,
                                            std::string user_agent, int max_redirects) {
  return std::make_shared<HeaderClient>(std::move(inner), std::move(headers), std::move(user_agent),
                                        max_redirects);
}

}  // namespace korvel::http
