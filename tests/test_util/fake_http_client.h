// A fake HttpClient for tests of the code that sends requests (dispatcher,
// description fetch, facade): it records every request and answers from a
// responder or with a fixed answer, without a network. It is strict, as the
// fake upstream is: until the test says what to answer (Answer, Respond) or
// which requests to expect (AllowOnly), every request fails the test.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/http_client.h"

namespace korvel::testing {

class FakeHttpClient : public http::HttpClient {
 public:
  using Reply = std::expected<http::HttpResponse, http::HttpError>;
  using Responder = std::function<Reply(const http::HttpRequest&)>;

  // Records req without its context (the caller's context does not outlive
  // the call) and answers it. When strict, a request that is not allowed
  // fails the test and is answered with a kSend error "unexpected request".
  // Safe to call from several threads at once.
  Reply Do(const http::HttpRequest& req) override;

  // Every request is answered with answer from now on (and allowed, unless
  // AllowOnly limits them).
  void Answer(Reply answer);
  // Every request is answered by respond from now on (and allowed, unless
  // AllowOnly limits them), called outside the client's lock so that it may
  // block; null goes back to the fixed answer.
  void Respond(Responder respond);
  // Allows every request, answered with Text(200, "200 OK", "ok") unless
  // told otherwise.
  void AllowAll();
  // From now on only requests whose "METHOD URL" is in allowed are
  // answered; every other one fails the test. An empty list allows none.
  void AllowOnly(std::vector<std::string> allowed);

  // Every request so far, in the order they came, the refused ones included.
  std::vector<http::HttpRequest> requests() const;

  // A response with a text/plain body.
  static http::HttpResponse Text(int status, std::string status_text, std::string body);
  // A structured upstream error, which the dispatcher renders as
  // "[code] message".
  static http::HttpResponse ApiError(int status, std::string status_text, std::string code,
                                     std::string message);

 private:
  bool Allowed(const http::HttpRequest& req) const;  // mu_ held

  mutable std::mutex mu_;
  std::vector<http::HttpRequest> requests_;
  Reply answer_ = Text(200, "200 OK", "ok");
  Responder respond_;
  // nullopt: every request; empty at first, until the test says.
  std::optional<std::vector<std::string>> allowed_ = std::vector<std::string>{};
  bool limited_ = false;  // AllowOnly was called
};

}  // namespace korvel::testing
