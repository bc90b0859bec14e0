// OAuth 2.0 client credentials: the access token that operation requests
// carry, requested from the token endpoint on first need, kept while it
// lives, and requested again shortly before it expires or when the API
// refuses it. One token serves every session; one request for a new one
// runs at a time, and the calls that need it meanwhile wait for that one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/config.h"
#include "http/http_client.h"
#include "util/context.h"
#include "util/error.h"

namespace korvel::auth {

class TokenSource {
 public:
  // client sends the token requests; it must be safe to call from several
  // threads at once.
  TokenSource(config::OAuth settings, std::shared_ptr<http::HttpClient> client);

  // The current token for token_url, requested when there is none, it was
  // issued for another URL, or it is within its refresh margin (60 s, or
  // half its lifetime when that is shorter). A token issued without a
  // lifetime lasts until Reject. Waits for a request already under way
  // rather than sending another. Fails with "oauth token: " and the token
  // endpoint's status and error code ("oauth token: 401 invalid_client"),
  // or what kept the request from an answer; no text holds the secret.
  // Waiting ends early when ctx is cancelled.
  Result<std::string> Token(const std::string& token_url, const Context& ctx);

  // Forgets token if it is still the current one: the API refused it.
  void Reject(const std::string& token);

 private:
  using Clock = std::chrono::steady_clock;
  struct Issued {
    std::string token;
    std::optional<Clock::time_point> refresh_at;
  };

  bool Fresh(const std::string& token_url) const;  // with mu_ held
  Result<Issued> Request(const std::string& token_url) const;
  http::HttpRequest TokenRequest(const std::string& token_url) const;
  std::string Hidden(std::string text) const;

  const config::OAuth settings_;
  const std::shared_ptr<http::HttpClient> client_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::string token_;  // empty when there is none
  std::string token_url_;
  std::optional<Clock::time_point> refresh_at_;
  bool requesting_ = false;
  uint64_t requests_done_ = 0;
  std::optional<Error> last_failure_;  // of the last request, when it failed
};

}  // namespace korvel::auth
