// The libcurl implementation of HttpClient (the only other file that uses
// libcurl is url_origin.cc, for its URL parser). Each transfer runs on a
// pooled slot (an easy handle driven by its own multi handle); the multi
// handle keeps the connection cache, so a slot that goes back to the pool
// keeps its open connections for the next call. Concurrent calls take
// different slots and never share a handle.
#include "http/curl_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/url_origin.h"
#include "util/number.h"
#include "util/text.h"

namespace korvel::http {
namespace {

// How often a waiting transfer looks at its context, at most: cancelling a
// request takes effect within this time even when the upstream is silent.
constexpr long kPollMs = 50;
// Idle slots kept for reuse; more than this many concurrent calls open
// connections that are closed when their call ends.
constexpr size_t kMaxIdleSlots = 16;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Slot {
  Slot() {
    // One transfer runs on a slot at a time, so one open connection is all
    // it can reuse: a request that opens a new one (one that must go at most
    // once) closes the slot's older one rather than leave it idle on the
    // server.
    if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  ~Slot() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }
};

// What one transfer gathers through the callbacks.
struct Transfer {
  const Context* ctx = nullptr;
  bool follow = true;    // libcurl follows redirects for this transfer
  size_t max_body = 0;   // the most body bytes kept
  size_t body_seen = 0;  // set when the body outgrew max_body: the bytes it had then
  HttpResponse resp;
  int code = 0;               // status code of the response being received
  bool has_location = false;  // that response names a redirect target
  // The headers of the response that is handed over are complete: a failure
  // from here on happened while reading its body.
  bool final_headers = false;
};

// libcurl follows every 3xx response that names a Location (300, 304 and the
// rest included), not only 301, 302, 303, 307 and 308.
bool IsRedirect(int code) { return code >= 300 && code <= 399; }

std::string_view TrimHttpSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// A status line starts a new response (an interim 1xx, a redirect or the
// final one): only the last response's headers and body are handed over.
// The status text is the line after the protocol version as the server sent
// it, trailing blanks of the reason phrase included; only the line ending is
// not part of it.
void OnStatusLine(Transfer& t, std::string_view line) {
  t.resp.headers.clear();
  t.resp.body.clear();
  t.has_location = false;
  t.final_headers = false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  size_t sp = line.find(' ');
  std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  t.resp.status_text = std::string(rest);
  t.code = 0;
  for (size_t i = 0; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    t.code = t.code * 10 + (rest[i] - '0');
  }
}

void OnFieldLine(Transfer& t, std::string_view line) {
  if (line.front() == ' ' || line.front() == '\t') {  // obsolete line folding
    if (!t.resp.headers.empty()) {
      t.resp.headers.back().second += " ";
      t.resp.headers.back().second += TrimHttpSpace(line);
    }
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = TrimHttpSpace(line.substr(0, colon));
  std::string_view value = TrimHttpSpace(line.substr(colon + 1));
  if (SameFieldName(name, "location") && !value.empty()) t.has_location = true;
  t.resp.headers.emplace_back(std::string(name), std::string(value));
}

// Sizes the body buffer once from Content-Length, so a large response is not
// grown by repeated doubling into fresh pages. Capped: the header is only a
// hint from the server.
void ReserveBody(Transfer& t) {
  constexpr size_t kMaxReserve = size_t{256} << 20;
  std::string length = t.resp.Header("Content-Length");
  std::optional<size_t> n = text::ParseWhole<size_t>(length);
  if (n && *n > 0) t.resp.body.reserve(std::min({*n, kMaxReserve, t.max_body}));
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    OnStatusLine(t, line);
  } else if (TrimHttpSpace(line).empty()) {
    // End of a header block. A redirect that will be followed and an interim
    // response are not the final response.
    if (t.code >= 200 && !(t.follow && IsRedirect(t.code) && t.has_location)) {
      t.final_headers = true;
      ReserveBody(t);
    }
  } else if (!t.final_headers) {  // trailers after the body are not header fields
    OnFieldLine(t, line);
  }
  return size * n;
}

// Keeps the decoded body up to the transfer's limit; a chunk that would
// pass it ends the transfer (a short count is a write error for libcurl), so
// a compressed body is never inflated beyond the limit either.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t len = size * n;
  if (len > t.max_body - t.resp.body.size()) {
    t.body_seen = t.resp.body.size() + len;
    return 0;
  }
  t.resp.body.append(data, len);
  return len;
}

std::string BodyLimitText(const Transfer& t) {
  return "response body exceeds the " + std::to_string(t.max_body) + "-byte limit (read at least " +
         std::to_string(t.body_seen) + " bytes)";
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const Context* ctx = static_cast<Transfer*>(user)->ctx;
  return ctx != nullptr && ctx->cancelled() ? 1 : 0;
}

// A field value may hold any byte but those that end a line or, for
// libcurl's C strings, the text.
bool ValidFieldValue(std::string_view v) {
  return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Why req cannot be sent as method, or nullopt when it can. A bad header
// value is not quoted: it may be a credential.
std::optional<HttpError> BuildError(const HttpRequest& req, const std::string& method) {
  auto fail = [](std::string message) {
    return HttpError{HttpError::Stage::kBuild, std::move(message)};
  };
  // Methods and header field names must be tokens (RFC 9110); anything
  // else could smuggle text into the request line or the header block.
  if (!text::IsHttpToken(method)) return fail("invalid method " + text::InQuotes(method));
  for (const auto& [name, value] : req.headers) {
    if (!text::IsHttpToken(name)) return fail("invalid header field name");
    if (!ValidFieldValue(value))
      return fail("invalid value for header field " + text::InQuotes(name));
  }
  auto parsed = ParseRequestURL(req.url);
  if (!parsed) return fail(parsed.error().message());
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return fail("unsupported protocol scheme " + text::InQuotes(parsed->scheme));
  return std::nullopt;
}

// A failed exchange names the request it belongs to (passwords hidden).
std::unexpected<HttpError> SendError(const std::string& method, const std::string& url,
                                     std::string_view detail) {
  return std::unexpected(HttpError{HttpError::Stage::kSend, SendErrorText(method, url, detail)});
}

// How long the exchange req is part of has run, when it says when it began.
std::optional<std::chrono::milliseconds> Spent(const HttpRequest& req) {
  if (!req.exchange_start) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               *req.exchange_start);
}

// What is left of the time limit for the exchange req is part of; at least
// a millisecond, as libcurl reads 0 as no limit.
long RemainingMs(const HttpRequest& req, std::chrono::milliseconds limit) {
  auto spent = Spent(req);
  if (!spent) return static_cast<long>(limit.count());
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, (limit - *spent).count()));
}

// The header lines handed to libcurl for one request; owns them.
class FieldLines {
 public:
  FieldLines() = default;
  FieldLines(const FieldLines&) = delete;
  FieldLines& operator=(const FieldLines&) = delete;
  ~FieldLines() { curl_slist_free_all(head_); }

  // False when out of memory; the lines added so far stay.
  bool Add(const std::string& line) {
    curl_slist* next = curl_slist_append(head_, line.c_str());
    if (next == nullptr) return false;
    head_ = next;
    return true;
  }
  curl_slist* get() const { return head_; }

 private:
  curl_slist* head_ = nullptr;
};

bool NamesField(const HttpRequest& req, std::string_view field) {
  return std::any_of(req.headers.begin(), req.headers.end(),
                     [&](const auto& h) { return SameFieldName(h.first, field); });
}

// The request's own fields, then the client's for those it does not name:
// the body's Content-Type (none without a body, where libcurl would label an
// empty POST as a form) and no "Expect: 100-continue" round trip. In
// libcurl's syntax "Name:" removes a field and "Name;" sends it empty.
bool FillFields(const HttpRequest& req, FieldLines& lines) {
  for (const auto& [name, value] : req.headers) {
    bool blank = TrimHttpSpace(value).empty();
    if (!lines.Add(blank ? name + ";" : name + ": " + value)) return false;
  }
  if (!NamesField(req, "Content-Type") &&
      !lines.Add(req.body ? "Content-Type: application/json" : "Content-Type:")) {
    return false;
  }
  return NamesField(req, "Expect") || lines.Add("Expect:");
}

class CurlClient : public HttpClient {
 public:
  explicit CurlClient(HttpClientOptions opts) : opts_(opts) { GlobalInit(); }

  std::expected<HttpResponse, HttpError> Do(const HttpRequest& req) override;

 private:
  std::unique_ptr<Slot> Acquire();
  void Release(std::unique_ptr<Slot> slot);
  void Configure(CURL* easy, const HttpRequest& req, const std::string& method,
                 const FieldLines& fields, Transfer& t, char* errbuf) const;
  CURLcode Run(Slot& slot, const Context* ctx);

  const HttpClientOptions opts_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Slot>> idle_;  // guarded by mu_; last in, first out
};

std::unique_ptr<Slot> CurlClient::Acquire() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!idle_.empty()) {
      auto slot = std::move(idle_.back());
      idle_.pop_back();
      return slot;
    }
  }
  auto slot = std::make_unique<Slot>();
  if (slot->multi == nullptr || slot->easy == nullptr) return nullptr;
  return slot;
}

void CurlClient::Release(std::unique_ptr<Slot> slot) {
  std::lock_guard<std::mutex> lock(mu_);
  if (idle_.size() < kMaxIdleSlots) idle_.push_back(std::move(slot));
}

void CurlClient::Configure(CURL* easy, const HttpRequest& req, const std::string& method,
                           const FieldLines& fields, Transfer& t, char* errbuf) const {
  curl_easy_reset(easy);  // keeps the handle's connections
  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, RemainingMs(req, opts_.timeout));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(opts_.max_redirects));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // any supported; decoded for us
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);       // send the path exactly as built
  // HTTP/1.1 also over TLS: its status line carries the reason phrase that the
  // status text reports, which HTTP/2 does not send.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

  // libcurl sends a request again, on a new connection, when a reused one
  // closes before any byte of an answer: the server may have read it and
  // acted on it all the same. A request that must go at most once takes a
  // new connection, on which nothing is ever resent; it stays open for the
  // calls after it.
  if (!IsIdempotent(method)) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

  bool sends_body =
      req.body.has_value() || method == "POST" || method == "PUT" || method == "PATCH";
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields.get());
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (sends_body) {
    curl_off_t size = req.body ? static_cast<curl_off_t>(req.body->size()) : 0;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body ? req.body->data() : "");
    if (method != "POST") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
      // A PUT or PATCH keeps its body when redirected, as it keeps its method.
      curl_easy_setopt(easy, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    }
  } else if (method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// Drives the transfer, waking at least every kPollMs to look at ctx. Returns
// curl's result for the transfer.
CURLcode CurlClient::Run(Slot& slot, const Context* ctx) {
  if (curl_multi_add_handle(slot.multi, slot.easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(slot.multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(slot.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (ctx != nullptr && ctx->cancelled()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(slot.multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(slot.multi, slot.easy);
  return result;
}

std::expected<HttpResponse, HttpError> CurlClient::Do(const HttpRequest& req) {
  std::string method = req.method.empty() ? "GET" : req.method;
  if (auto err = BuildError(req, method)) return std::unexpected(std::move(*err));
  if (req.ctx != nullptr && req.ctx->cancelled())
    return SendError(method, req.url, "context canceled");
  // An exchange whose time is already up (a redirect hop after a slow one)
  // sends nothing more: libcurl would be given a millisecond and fail in
  // whichever step that millisecond ends, under a message of that step.
  if (auto spent = Spent(req); spent && *spent >= opts_.timeout) {
    return SendError(method, req.url,
                     "Operation timed out after " + std::to_string(spent->count()) +
                         " milliseconds with 0 bytes received");
  }
  FieldLines fields;
  std::unique_ptr<Slot> slot = Acquire();
  if (!slot || !FillFields(req, fields))
    return std::unexpected(HttpError{HttpError::Stage::kSend, "cannot create a transfer"});

  Transfer t;
  t.ctx = req.ctx;
  t.follow = req.follow_redirects;
  t.max_body = opts_.max_body_bytes;
  char errbuf[CURL_ERROR_SIZE] = "";
  Configure(slot->easy, req, method, fields, t, errbuf);
  CURLcode rc = Run(*slot, req.ctx);
  long request_bytes = 0;  // of every hop, counted as they went out
  curl_easy_getinfo(slot->easy, CURLINFO_REQUEST_SIZE, &request_bytes);
  if (rc == CURLE_OK) {
    long code = 0;
    curl_easy_getinfo(slot->easy, CURLINFO_RESPONSE_CODE, &code);
    t.resp.status = static_cast<int>(code);
    Release(std::move(slot));
    return std::move(t.resp);
  }
  Release(std::move(slot));

  std::string detail;
  if (rc == CURLE_ABORTED_BY_CALLBACK && req.ctx != nullptr && req.ctx->cancelled()) {
    detail = "context canceled";
  } else if (t.body_seen > 0) {
    detail = BodyLimitText(t);
  } else {
    detail = errbuf[0] != '\0' ? TrimHttpSpace(errbuf) : curl_easy_strerror(rc);
  }
  if (t.final_headers) {
    return std::unexpected(HttpError{HttpError::Stage::kRead, detail, t.code, t.resp.status_text});
  }
  auto failed = SendError(method, req.url, detail);
  failed.error().sent = request_bytes > 0;
  return failed;
}

}  // namespace

std::shared_ptr<HttpClient> NewCurlClient(HttpClientOptions opts) {
  return std::make_shared<CurlClient>(opts);
}

}  // namespace korvel::http
