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
// How often a waiting call looks at its own cancellation.
constexpr std::chrono::milliseconds kWaitSlice{50};

std::string Field(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + text::PercentEncode(value);
}

// The lifetime the answer gives in "expires_in": a number, or a string of
// digits as some servers send it; nullopt when absent or unusable.
std::optional<std::chrono::seconds> Lifetime(const boost::json::object& answer) {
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
  return std::chrono::seconds(static_cast<int64_t>(seconds));
}

// "oauth token: " and the status with the error code of a refusal, or the
// reason phrase when the answer names no code.
std::string RefusalText(const http::HttpResponse& resp) {
  auto parsed = json::Parse(resp.body);
  std::string code = parsed ? std::string(json::StringAt(parsed->if_object(), "error")) : "";
  if (code.empty()) return "oauth token: " + resp.status_text;
  return "oauth token: " + std::to_string(resp.status) + " " + code;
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
    if (!requesting_) {
      requesting_ = true;
      lock.unlock();
      Result<Issued> issued = Request(token_url);
      lock.lock();
      requesting_ = false;
      ++requests_done_;
      last_failure_.reset();
      if (issued) {
        token_ = issued->token;
        token_url_ = token_url;
        refresh_at_ = issued->refresh_at;
      } else {
        token_.clear();
        last_failure_ = issued.error();
      }
      cv_.notify_all();
      if (!issued) return Fail(issued.error());
      return issued->token;
    }
    // Another call is asking: its answer serves this one too.
    const uint64_t before = requests_done_;
    while (requesting_ && !ctx.cancelled()) cv_.wait_for(lock, kWaitSlice);
    if (ctx.cancelled())
      return Fail("oauth token: the call was cancelled while waiting for a token");
    if (requests_done_ != before && last_failure_) return Fail(*last_failure_);
  }
  return token_;
}

void TokenSource::Reject(const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  if (token == token_) token_.clear();
}

http::HttpRequest TokenSource::TokenRequest(const std::string& token_url) const {
  std::string body = "grant_type=client_credentials";
  if (!settings_.scopes.empty()) body += "&" + Field("scope", settings_.scopes);
  if (!settings_.audience.empty()) body += "&" + Field("audience", settings_.audience);
  Headers headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json"}};
  if (settings_.auth_in_body) {
    body += "&" + Field("client_id", settings_.client_id) + "&" +
            Field("client_secret", settings_.client_secret);
  } else {
    // The client's id and secret are form-encoded before Basic encoding.
    std::string pair = text::PercentEncode(settings_.client_id) + ":" +
                       text::PercentEncode(settings_.client_secret);
    headers.emplace_back("Authorization", "Basic " + base64::Encode(pair));
  }
  return {.method = "POST",
          .url = token_url,
          .body = std::move(body),
          .ctx = &Context::Background(),
          .headers = std::move(headers),
          .follow_redirects = false};
}

Result<TokenSource::Issued> TokenSource::Request(const std::string& token_url) const {
  const Clock::time_point asked = Clock::now();
  auto resp = client_->Do(TokenRequest(token_url));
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
    issued.refresh_at =
        asked + *lifetime - std::min<std::chrono::seconds>(kRefreshMargin, *lifetime / 2);
  }
  return issued;
}

std::string TokenSource::Hidden(std::string text) const {
  text::MaskSecret(text, settings_.client_secret);
  text::MaskSecret(text, text::PercentEncode(settings_.client_secret));
  return text;
}

}  // namespace korvel::auth
