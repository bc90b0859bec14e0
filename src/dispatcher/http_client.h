// The narrow HTTP interface that the dispatcher and the description loader
// talk to. The real implementation (libcurl) lives in curl_client.cc; tests
// can substitute a fake.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/context.h"
#include "util/error.h"

namespace korvel::dispatcher {

struct HttpRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;  // sent with Content-Type: application/json
  const Context* ctx = nullptr;     // cancelling it aborts the request; may be null
};

// Whether two header field names are the same. Field names are ASCII tokens,
// so ASCII case folding is the whole of their case-insensitivity.
bool SameFieldName(std::string_view a, std::string_view b);

struct HttpResponse {
  int status = 0;
  std::string status_text;  // "200 OK": the code and the reason phrase as sent
  std::vector<std::pair<std::string, std::string>> headers;  // final response only
  std::string body;                                          // decompressed

  // The first value of a header field, matched without regard to case; empty
  // when absent.
  std::string Header(std::string_view name) const;
};

struct HttpError {
  enum class Stage {
    kBuild,  // the request could not be built (bad URL or method)
    kSend,   // no response: connection, name resolution, time limit, cancel, redirects
    kRead,   // the response began but its body could not be read completely
  };
  HttpError(Stage stage, std::string message, int status = 0, std::string status_text = {})
      : stage(stage),
        message(std::move(message)),
        status(status),
        status_text(std::move(status_text)) {}

  Stage stage;
  std::string message;
  // kRead only: the status of the response whose body broke off, so a
  // caller that judges the status first can still do so.
  int status = 0;
  std::string status_text;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and reads the whole response, following redirects.
  // Safe to call from several threads at once.
  virtual std::expected<HttpResponse, HttpError> Do(const HttpRequest& req) = 0;
};

struct HttpClientOptions {
  std::chrono::milliseconds timeout{600'000};  // overall: connect, redirects, body
  int max_redirects = 10;
};

// The libcurl client: connections are reused across calls and threads.
// Methods other than GET and HEAD are sent as given; POST, PUT and PATCH
// without a body carry "Content-Length: 0". Only http and https URLs are
// accepted, also as redirect targets.
std::shared_ptr<HttpClient> NewCurlClient(HttpClientOptions opts = {});

// The parts of a URL that decide where a request goes and as whom, read by
// the same URL parser that the client uses. port is filled in from the
// scheme when the URL names none, so "http://h" and "http://h:80" agree.
struct UrlOrigin {
  std::string scheme;  // lower case
  std::string host;
  std::string port;
  std::string user;      // user information, empty when absent
  std::string password;  // empty when absent
  bool operator==(const UrlOrigin&) const = default;
};

// Fails with the parser's message when url is not an absolute URL.
Result<UrlOrigin> ParseOrigin(std::string_view url);

}  // namespace korvel::dispatcher
