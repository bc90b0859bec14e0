// The dispatcher turns one operation call into one HTTP request to the
// upstream API and its response into a tool result. One per process, shared
// by all tool handlers; read-only after construction.
#pragma once

#include <boost/json.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher/call_log.h"
#include "http/http_client.h"
#include "http/url_origin.h"
#include "mcp/tool.h"
#include "results/render.h"
#include "specloader/request_body.h"
#include "specloader/tool_spec.h"
#include "util/context.h"
#include "util/headers.h"

namespace korvel::dispatcher {

// How calls are retried and recorded.
struct CallPolicy {
  // How many times an answer 429 or 503 to a request of an idempotent
  // method (http::IsIdempotent) is retried; 0: never.
  int retries = 0;
  // Which calls get a log line (CallLine).
  CallLog log = CallLog::kOff;
};

// Called with the request's method and target (its path with the
// arguments filled in, and its query) once the request is built, just
// before it would be sent: a result stops it, and is the call's answer.
// The target never holds a credential: those are added later.
using SendGate = std::function<std::optional<mcp::ToolResult>(const std::string& method,
                                                              const std::string& target)>;

class Dispatcher {
 public:
  // base_url is used with every trailing "/" removed. client is shared. An
  // empty base_url means the API's address is not known yet (SetBaseURL).
  // max_result_bytes is the budget of every result's text (ResultShape).
  Dispatcher(std::string base_url, std::shared_ptr<http::HttpClient> client,
             std::size_t max_result_bytes = results::kDefaultMaxResultBytes,
             CallPolicy policy = {});

  // Performs one operation: substitutes the path parameters, encodes the
  // query and, for POST, PUT and PATCH, the other arguments as the body in
  // body's wire format (JSON, a URL-encoded or a multipart form; the
  // whole-body argument alone, as JSON, when body names one);
  // sends the request bound to ctx and renders the response. Never fails with
  // an error of its own: every failure is an error result whose text begins
  // with a fixed prefix ("missing required path parameter", "encode args: ",
  // "build request: ", "network error: ", "read response: "); a request of
  // a method that is not idempotent that went out unanswered adds " — the
  // API may or may not have carried it out; it was not sent again, so check
  // before calling again." to its network error. A request whose
  // URL would leave the base URL's scheme, host or port is never sent. While
  // the base URL is empty, every call fails with "network error: the API's
  // address is not known yet (its description has not been read)".
  // shape's fields, takes_fields and paging say what the call wants of its
  // result (results/render.h); its budget, arguments and URL are set here.
  // The request carries caller's fields as its own credentials
  // (HttpRequest::credential_headers). gate, when given, may stop the
  // request before it is sent.
  // An answer 429 or 503 to an idempotent method is sent again as the
  // policy allows, after the answer's Retry-After (at most kMaxRetryWait:
  // a longer one is not waited for) or else a short backoff; never when the
  // wait would end past ctx's deadline, and a cancelled ctx ends the wait at
  // once. The last answer is rendered; a note says how many retries there
  // were and, for a final 429 or 503, when the API said to come back
  // (results::WithRetryNote). Each call is logged under operation's name
  // as the policy says (CallLine).
  mcp::ToolResult Dispatch(const Context& ctx, const std::string& method, const std::string& path,
                           const boost::json::object& args,
                           const std::vector<specloader::ParamSpec>& params,
                           const specloader::RequestBody& body = {},
                           results::ResultShape shape = {}, const CallerCredentials& caller = {},
                           std::string_view operation = {}, const SendGate& gate = nullptr) const;

  // The base URL, trailing "/" removed.
  std::string base_url() const { return CurrentBase()->url; }
  // Sends the calls that start from now on to base_url (trailing "/"
  // removed): for an API whose address its description states. Safe while
  // calls run; a running call keeps the base it started with.
  void SetBaseURL(std::string base_url);

 private:
  struct Base {
    explicit Base(std::string base_url);
    std::string url;
    Result<url::Url> parsed;  // where every request must go, and as whom
  };

  // A request's last answer, or why none came, and the retries before it.
  struct Sent {
    std::expected<http::HttpResponse, http::HttpError> response;
    results::Retried retried;
  };

  // Dispatch without its log line; record gets the outcome and retries.
  mcp::ToolResult Exchange(const Context& ctx, const std::string& method, const std::string& path,
                           const boost::json::object& args,
                           const std::vector<specloader::ParamSpec>& params,
                           const specloader::RequestBody& body_spec, results::ResultShape shape,
                           const CallerCredentials& caller, CallRecord& record,
                           const SendGate& gate) const;
  // Sends req, and again while its answer is busy and the policy, the
  // Retry-After and ctx's deadline allow.
  Sent SendRetrying(const Context& ctx, const http::HttpRequest& req) const;
  // How long to wait before retry number done + 1 of a busy answer that
  // asked for retry_after; nullopt when it is not to be retried.
  std::optional<std::chrono::milliseconds> RetryWait(
      const Context& ctx, const std::string& method, int done,
      std::optional<std::chrono::seconds> retry_after) const;
  std::shared_ptr<const Base> CurrentBase() const;
  // Fails when url does not go to the base URL's scheme, host and port as
  // the same user, with the reason as its text.
  static Result<void> CheckOrigin(const Base& base, const std::string& url);

  std::shared_ptr<http::HttpClient> http_client_;
  const std::size_t max_result_bytes_;
  const CallPolicy policy_;
  mutable std::mutex mu_;
  std::shared_ptr<const Base> base_;  // never null; guarded by mu_
};

}  // namespace korvel::dispatcher
