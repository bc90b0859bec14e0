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
  // half its lifetime when that is shorter; none for a lifetime under 10 s,
  // which is used to its end). A token issued without a lifetime lasts until
  // Reject. Waits for a request already under way rather than sending
  // another. Fails with "oauth token: " and the token endpoint's status and
  // error code ("oauth token: 401 invalid_client"), or what kept the request
  // from an answer; no text holds the secret in any form it is sent in.
  // The request is bounded by ctx as well as by the client's own limit: it
  // is aborted when ctx is cancelled, and a call waiting for another call's
  // request stops waiting then. A request that failed (other than by its
  // call's cancellation) is not repeated for a pause that doubles with each
  // failure in a row, from 1 s to 30 s; meanwhile every call fails at once
  // with its text and " — the token endpoint is not asked again for N s."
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
  // Takes the outcome of a request that ended, with mu_ held.
  void Record(const std::string& token_url, const Result<Issued>& issued, bool cancelled);
  Result<Issued> Request(const std::string& token_url, const Context& ctx) const;
  http::HttpRequest TokenRequest(const std::string& token_url, const Context& ctx) const;
  std::string BasicCredentials() const;  // the Authorization value of the request
  // text with the secret masked in every form it is sent in.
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
  int failures_ = 0;                   // requests failed in a row
  std::chrono::seconds pause_{0};      // after the last failure
  Clock::time_point paused_until_;     // no request before then
};

}  // namespace korvel::auth
