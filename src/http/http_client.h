// The narrow HTTP interface that the dispatcher and the description loader
// talk to. The real implementation (libcurl) is built by NewCurlClient in
// curl_client.h; tests substitute a fake.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/context.h"
#include "util/headers.h"

namespace korvel::http {

struct HttpRequest {
  std::string method;               // an HTTP token; empty means GET
  std::string url;                  // absolute http or https URL
  std::optional<std::string> body;  // sent as application/json unless headers name a Content-Type
  const Context* ctx = nullptr;     // cancelling it aborts the request; may be null
  // Header fields sent in this order with the client's own. A field named
  // here replaces the client's field of that name (Content-Type, say). Names
  // must be tokens and values must not hold CR, LF or NUL; otherwise the
  // request fails at kBuild without being sent.
  Headers headers = {};
  // False: a redirect is not followed but handed back as the response, its
  // Location field and body included.
  bool follow_redirects = true;
  // When the exchange this request is one step of began, for a caller that
  // follows redirects itself: the client's time limit for the whole exchange
  // runs from then. Empty: from this call.
  std::optional<std::chrono::steady_clock::time_point> exchange_start = std::nullopt;
  // Credentials of this request alone: the fields a client forwarded with
  // the call the request is made for, and those the credential client adds
  // (a token obtained for it, a key). The header client sends them as it
  // sends its configured fields, in place of configured fields of the same
  // name.
  Headers credential_headers = {};
  // Names of query fields in url that carry secrets, as written in the URL:
  // the header client drops them from a redirect that leaves the origin.
  std::vector<std::string> secret_query = {};
};

// Whether a request of this method (case-sensitive, as sent) may be sent
// again without changing what its first sending did: GET, HEAD, OPTIONS,
// TRACE, PUT and DELETE. Any other method (POST, PATCH, one of an API's own)
// is sent at most once.
bool IsIdempotent(std::string_view method);

// Whether two header field names are the same. Field names are ASCII tokens,
// so ASCII case folding is the whole of their case-insensitivity.
bool SameFieldName(std::string_view a, std::string_view b);

struct HttpResponse {
  int status = 0;
  std::string status_text;  // "200 OK": the code and the reason phrase as sent
  Headers headers;          // final response only
  std::string body;         // decompressed

  // The first value of a header field, matched without regard to case; empty
  // when absent.
  std::string Header(std::string_view name) const;
};

struct HttpError {
  enum class Stage {
    kBuild,  // the request could not be built (bad URL, method or header field)
    kSend,   // no response: connection, name resolution, time limit, cancel, redirects
    kRead,   // the response began but its body could not be read completely
    // the request's credentials could not be had (an OAuth token); not sent
    kCredentials,
  };
  HttpError(Stage stage, std::string message, int status = 0, std::string status_text = {})
      : stage(stage),
        message(std::move(message)),
        status(status),
        status_text(std::move(status_text)) {}

  Stage stage;
  // A kSend failure of a request that was tried names the request, as
  // SendErrorText writes it.
  std::string message;
  // kRead only: the status of the response whose body broke off, so a
  // caller that judges the status first can still do so.
  int status = 0;
  std::string status_text;
  // kSend only: the request went out, at least in part, before the
  // exchange broke off, so the server may have acted on it.
  bool sent = false;
};

// The message of a kSend failure: METHOD "URL": detail, with the URL's
// password shown as "***".
std::string SendErrorText(std::string_view method, std::string_view url, std::string_view detail);

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and reads the whole response, following redirects
  // unless the request says not to.
  // Fails with the stage the exchange broke off at. Safe to call from
  // several threads at once.
  virtual std::expected<HttpResponse, HttpError> Do(const HttpRequest& req) = 0;
};

}  // namespace korvel::http
