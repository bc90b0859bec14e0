#include "auth/token_source.h"

#include <algorithm>
#include <utility>

#include "util/base64.h"
#include "util/json_member.h"
#include "util/json_text.h"
#include "util/percent.h"
#include "util/text.h"

namespace korvel::auth {
namespace {

constexpr std::chrono::seconds kRefreshMargin{60};
// A token that lives less than this is used to its end: a margin would
// leave it almost no time, and a sub-second one none, so that every call
// asked for a token of its own.
constexpr std::chrono::seconds kMinLifetimeForMargin{10};
// The pause after a failed request: the first, and the longest it grows to.
constexpr std::chrono::seconds kFirstPause{1};
constexpr std::chrono::seconds kMaxPause{30};
// How often a waiting call looks at its own cancellation.
constexpr std::chrono::milliseconds kWaitSlice{50};

std::string Field(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + text::PercentEncode(value);
}

// The lifetime the answer gives in "expires_in": a number, or a string of
// digits as some servers send it; nullopt when absent or unusable.
std::optional<std::chrono::milliseconds> Lifetime(const boost::json::object& answer) {
  const boost::json::value* v = answer.if_contains("expires_in");
  if (!v) return std::nullopt;
  double seconds = 0;
  if (v->is_int64()) {
    seconds = static_cast<double>(v->get_int64());
  } else if (v->is_uint64()) {
    seconds = static_cast<double>(v->get_uint64());
  } else if (v->is_double()) {
    seconds = v->get_double();
  } else if (v->is_string()) {
    try {
      seconds = std::stod(std::string(v->get_string()));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (!(seconds > 0) || seconds > 1e9) return std::nullopt;
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

// "oauth token: " and the status with the error code of a refusal, or the
// reason phrase when the answer names no code.
std::string RefusalText(const http::HttpResponse& resp) {
  auto parsed = json::Parse(resp.body);
  std::string code = parsed ? std::string(json::StringAt(parsed->if_object(), "error")) : "";
  if (code.empty()) return "oauth token: " + resp.status_text;
  return "oauth token: " + std::to_string(resp.status) + " " + text::Clip(code);
}

}  // namespace

TokenSource::TokenSource(config::OAuth settings, std::shared_ptr<http::HttpClient> client)
    : settings_(std::move(settings)), client_(std::move(client)) {}

bool TokenSource::Fresh(const std::string& token_url) const {
  return !token_.empty() && token_url_ == token_url &&
         (!refresh_at_ || Clock::now() < *refresh_at_);
}

Result<std::string> TokenSource::Token(const std::string& token_url, const Context& ctx) {
  std::unique_lock<std::mutex> lock(mu_);
  while (!Fresh(token_url)) {
    if (ctx.cancelled())
      return Fail("oauth token: the call was cancelled while waiting for a token");
    if (last_failure_ && Clock::now() < paused_until_) {
      return Fail(last_failure_->message() + " \u2014 the token endpoint is not asked again for " +
                  std::to_string(pause_.count()) + " s.");
    }
    if (!requesting_) {
      requesting_ = true;
      lock.unlock();
      Result<Issued> issued = Request(token_url, ctx);
      lock.lock();
      Record(token_url, issued, ctx.cancelled());
      cv_.notify_all();
      if (!issued) return Fail(issued.error());
      return issued->token;
    }
    // Another call is asking: its answer serves this one too. Should that
    // call be cancelled first, this one asks in its turn.
    const uint64_t before = requests_done_;
    while (requesting_ && !ctx.cancelled()) cv_.wait_for(lock, kWaitSlice);
    if (ctx.cancelled())
      return Fail("oauth token: the call was cancelled while waiting for a token");
    if (requests_done_ != before && last_failure_) return Fail(*last_failure_);
  }
  return token_;
}

void TokenSource::Record(const std::string& token_url, const Result<Issued>& issued,
                         bool cancelled) {
  requesting_ = false;
  ++requests_done_;
  last_failure_.reset();
  if (issued) {
    token_ = issued->token;
    token_url_ = token_url;
    refresh_at_ = issued->refresh_at;
    failures_ = 0;
    return;
  }
  token_.clear();
  // A request its own call gave up on says nothing of the endpoint.
  if (cancelled) return;
  last_failure_ = issued.error();
  ++failures_;
  pause_ = std::min(kMaxPause, kFirstPause * (1 << std::min(failures_ - 1, 5)));
  paused_until_ = Clock::now() + pause_;
}

void TokenSource::Reject(const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  if (token == token_) token_.clear();
}

http::HttpRequest TokenSource::TokenRequest(const std::string& token_url,
                                            const Context& ctx) const {
  std::string body = "grant_type=client_credentials";
  if (!settings_.scopes.empty()) body += "&" + Field("scope", settings_.scopes);
  if (!settings_.audience.empty()) body += "&" + Field("audience", settings_.audience);
  Headers headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json"}};
  if (settings_.auth_in_body) {
    body += "&" + Field("client_id", settings_.client_id) + "&" +
            Field("client_secret", settings_.client_secret);
  } else {
    headers.emplace_back("Authorization", BasicCredentials());
  }
  return {.method = "POST",
          .url = token_url,
          .body = std::move(body),
          .ctx = &ctx,
          .headers = std::move(headers),
          .follow_redirects = false};
}

Result<TokenSource::Issued> TokenSource::Request(const std::string& token_url,
                                                 const Context& ctx) const {
  const Clock::time_point asked = Clock::now();
  auto resp = client_->Do(TokenRequest(token_url, ctx));
  if (!resp) return Fail(Hidden("oauth token: " + resp.error().message));
  if (resp->status < 200 || resp->status > 299) return Fail(Hidden(RefusalText(*resp)));
  auto parsed = json::Parse(resp->body);
  const boost::json::object* answer = parsed ? parsed->if_object() : nullptr;
  std::string token(json::StringAt(answer, "access_token"));
  if (token.empty()) {
    return Fail("oauth token: the token endpoint's answer holds no access_token");
  }
  Issued issued{std::move(token), std::nullopt};
  if (auto lifetime = Lifetime(*answer)) {
    std::chrono::milliseconds margin{0};
    if (*lifetime >= kMinLifetimeForMargin)
      margin = std::min<std::chrono::milliseconds>(kRefreshMargin, *lifetime / 2);
    issued.refresh_at = asked + *lifetime - margin;
  }
  return issued;
}

std::string TokenSource::BasicCredentials() const {
  // The client's id and secret are form-encoded before Basic encoding.
  std::string pair =
      text::PercentEncode(settings_.client_id) + ":" + text::PercentEncode(settings_.client_secret);
  return "Basic " + base64::Encode(pair);
}

std::string TokenSource::Hidden(std::string text) const {
  // An endpoint may echo the Authorization field it was sent, whole or
  // encoded, as well as the secret.
  text::MaskCredential(text, BasicCredentials());
  text::MaskCredential(
      text, "Basic " + base64::Encode(settings_.client_id + ":" + settings_.client_secret));
  text::MaskSecret(text, settings_.client_secret);
  text::MaskSecret(text, text::PercentEncode(settings_.client_secret));
  return text;
}

}  // namespace korvel::auth
