#include "dispatcher/dispatcher.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "dispatcher/form_body.h"
#include "dispatcher/parameters.h"
#include "dispatcher/request_url.h"
#include "dispatcher/retry.h"
#include "results/render.h"
#include "util/base64.h"
#include "util/json_text.h"
#include "util/log.h"
#include "util/url.h"
#include "util/value_text.h"

namespace korvel::dispatcher {
namespace {

std::string TrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Whether the call changes things (its method is neither GET nor HEAD)
// and the signed-in caller lacks the scope for that.
bool WritesWithoutScope(const std::string& method, const CallerCredentials& caller) {
  return !caller.missing_write_scope.empty() && method != "GET" && method != "HEAD";
}

bool HasBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// Every argument that is no parameter's, sorted by name: the fields of the
// body, under their property names (renamed maps the arguments that hold a
// property under another name; holder keeps those members).
BodyFields CollectBodyFields(const boost::json::object& args,
                             const std::vector<specloader::ParamSpec>& params,
                             const std::map<std::string, std::string, std::less<>>& renamed,
                             boost::json::object& holder) {
  BodyFields fields;
  for (const auto& member : args) {
    if (std::ranges::any_of(params, [&](const auto& p) { return p.argument == member.key(); })) {
      continue;
    }
    if (auto it = renamed.find(member.key()); it != renamed.end()) {
      holder[it->second] = member.value();
      continue;
    }
    fields.push_back(&member);
  }
  for (const auto& member : holder) fields.push_back(&member);
  std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
  return fields;
}

// The fields written as the JSON writer writes an object (members in
// ascending byte order) without copying the arguments into a new object.
Result<std::string> EncodeJSONFields(const BodyFields& fields) {
  std::string out = "{";
  for (const auto* field : fields) {
    if (out.size() > 1) out.push_back(',');
    json::AppendQuoted(out, field->key());
    out.push_back(':');
    auto value = json::Write(field->value());
    if (!value) return Fail(value.error());
    out += *value;
  }
  out.push_back('}');
  return out;
}

// A body and the Content-Type it goes with.
struct EncodedBody {
  std::string content_type;
  std::string text;
};

// The Content-Type of a body of spec's media type: the type as the
// description declares it, application/json for a JSON wildcard or when it
// declares none.
std::string DeclaredType(const specloader::RequestBody& spec) {
  const std::string& type = spec.media_type;
  if (type.empty() || type.starts_with("*/*") || type.starts_with("application/*")) {
    return "application/json";
  }
  return type;
}

// The fields in the body's wire format.
Result<EncodedBody> EncodeFields(const BodyFields& fields, const specloader::RequestBody& spec) {
  switch (spec.format) {
    case specloader::BodyFormat::kForm:
      return EncodedBody{DeclaredType(spec), EncodeForm(fields, spec.encoding)};
    case specloader::BodyFormat::kMultipart: {
      MultipartBody multipart = EncodeMultipart(fields, spec.file_fields, spec.encoding);
      return EncodedBody{std::move(multipart.content_type), std::move(multipart.body)};
    }
    case specloader::BodyFormat::kJSON:
    case specloader::BodyFormat::kText:
    case specloader::BodyFormat::kBinary:
      break;
  }
  auto text = EncodeJSONFields(fields);
  if (!text) return Fail(text.error());
  return EncodedBody{DeclaredType(spec), std::move(*text)};
}

// A text body as it is, a binary one as the bytes its base64 stands for.
Result<EncodedBody> EncodeRaw(const boost::json::value& whole,
                              const specloader::RequestBody& spec) {
  std::string text = whole.is_string() ? std::string(whole.get_string()) : ValueText(whole);
  if (spec.format == specloader::BodyFormat::kText) {
    return EncodedBody{DeclaredType(spec), std::move(text)};
  }
  std::optional<std::string> bytes = base64::Decode(text);
  if (!bytes) {
    return Fail("argument \"" + spec.whole_argument +
                "\": the body's bytes must be given as standard base64 (A-Z, a-z, 0-9, + and /, "
                "padded with =)");
  }
  return EncodedBody{DeclaredType(spec), std::move(*bytes)};
}

// The whole-body argument in the body's wire format; nullopt when it is
// absent. A form body is made of fields: an object's members become them,
// and a URL-encoded body also takes a string as the encoded form itself.
Result<std::optional<EncodedBody>> EncodeWholeBody(const boost::json::object& args,
                                                   const specloader::RequestBody& spec) {
  const boost::json::value* whole = args.if_contains(spec.whole_argument);
  if (!whole) return std::optional<EncodedBody>();
  if (spec.format == specloader::BodyFormat::kText ||
      spec.format == specloader::BodyFormat::kBinary) {
    auto raw = EncodeRaw(*whole, spec);
    if (!raw) return Fail(raw.error());
    return std::optional<EncodedBody>(std::move(*raw));
  }
  if (spec.format == specloader::BodyFormat::kJSON) {
    auto text = json::Write(*whole);
    if (!text) return Fail(text.error());
    return EncodedBody{DeclaredType(spec), std::move(*text)};
  }
  if (const boost::json::object* members = whole->if_object()) {
    boost::json::object none;
    BodyFields fields = CollectBodyFields(*members, {}, {}, none);
    auto encoded = EncodeFields(fields, spec);
    if (!encoded) return Fail(encoded.error());
    return std::optional<EncodedBody>(std::move(*encoded));
  }
  if (whole->is_string() && spec.format == specloader::BodyFormat::kForm) {
    return EncodedBody{DeclaredType(spec), std::string(whole->get_string())};
  }
  return Fail("argument \"" + spec.whole_argument +
              "\": a form body is an object of fields (a URL-encoded one may also be a string)");
}

// The body in the operation's wire format; nullopt when there is nothing to
// send (no field, or no whole-body argument), so no body is sent at all,
// unless the body is required: then it goes empty in its media type ({}
// for JSON). Fails only when a JSON value cannot be written (NaN,
// infinities) or a binary body is no base64.
Result<std::optional<EncodedBody>> EncodeBody(const boost::json::object& args,
                                              const std::vector<specloader::ParamSpec>& params,
                                              const specloader::RequestBody& spec) {
  std::optional<EncodedBody> out;
  if (!spec.whole_argument.empty()) {
    auto whole = EncodeWholeBody(args, spec);
    if (!whole) return Fail(whole.error());
    out = std::move(*whole);
  } else {
    boost::json::object renamed;
    BodyFields fields = CollectBodyFields(args, params, spec.renamed, renamed);
    if (!fields.empty() || spec.required) {
      auto encoded = EncodeFields(fields, spec);
      if (!encoded) return Fail(encoded.error());
      out = std::move(*encoded);
    }
  }
  if (!out && spec.required) {
    const bool json = spec.format == specloader::BodyFormat::kJSON;
    out = EncodedBody{DeclaredType(spec), json ? "{}" : ""};
  }
  return out;
}

std::string Where(const url::Origin& o) { return o.scheme + "://" + o.host + ":" + o.port; }

// What an agent must know of a request that went out and got no answer:
// one that is not sent twice may or may not have been carried out.
std::string UnansweredNote(const std::string& method, const http::HttpError& err) {
  if (!err.sent || http::IsIdempotent(method)) return "";
  return " \u2014 the API may or may not have carried it out; it was not sent again, so check "
         "before calling again.";
}

// What kept a request from being answered, as the call log tells it.
std::string UnansweredOutcome(http::HttpError::Stage stage) {
  switch (stage) {
    case http::HttpError::Stage::kSend:
      return "no answer";
    case http::HttpError::Stage::kRead:
      return "answer broken off";
    case http::HttpError::Stage::kBuild:
    case http::HttpError::Stage::kCredentials:
      break;
  }
  return "not sent";
}

}  // namespace

Dispatcher::Dispatcher(std::string base_url, std::shared_ptr<http::HttpClient> client,
                       std::size_t max_result_bytes, CallPolicy policy)
    : http_client_(std::move(client)),
      max_result_bytes_(max_result_bytes),
      policy_(policy),
      base_(std::make_shared<const Base>(std::move(base_url))) {}

Dispatcher::Base::Base(std::string base_url)
    : url(TrimTrailingSlashes(std::move(base_url))), parsed(http::ParseRequestURL(url)) {}

void Dispatcher::SetBaseURL(std::string base_url) {
  auto next = std::make_shared<const Base>(std::move(base_url));
  std::lock_guard<std::mutex> lock(mu_);
  base_.swap(next);
}

std::shared_ptr<const Dispatcher::Base> Dispatcher::CurrentBase() const {
  std::lock_guard<std::mutex> lock(mu_);
  return base_;
}

Result<void> Dispatcher::CheckOrigin(const Base& current, const std::string& url) {
  if (!current.parsed) return Fail("base URL: " + current.parsed.error().message());
  auto target = http::ParseRequestURL(url);
  if (!target) return Fail(target.error());
  const url::Url& base = *current.parsed;
  if (target->origin() != base.origin()) {
    return Fail("the arguments would send the request to " + Where(target->origin()) +
                " instead of " + Where(base.origin()));
  }
  if (target->user != base.user || target->password != base.password) {
    return Fail("the arguments would change the user information of the URL");
  }
  return {};
}

std::optional<std::chrono::milliseconds> Dispatcher::RetryWait(
    const Context& ctx, const std::string& method, int done,
    std::optional<std::chrono::seconds> retry_after) const {
  if (done >= policy_.retries || !http::IsIdempotent(method)) return std::nullopt;
  if (retry_after && *retry_after > kMaxRetryWait) return std::nullopt;
  std::chrono::milliseconds wait = retry_after ? *retry_after : Backoff(done + 1);
  auto deadline = ctx.deadline();
  if (deadline && std::chrono::steady_clock::now() + wait >= *deadline) return std::nullopt;
  return wait;
}

Dispatcher::Sent Dispatcher::SendRetrying(const Context& ctx, const http::HttpRequest& req) const {
  Sent sent{http_client_->Do(req), {}};
  while (sent.response && IsBusy(sent.response->status)) {
    auto retry_after =
        RetryAfter(sent.response->Header("Retry-After"), std::chrono::system_clock::now());
    auto wait = RetryWait(ctx, req.method, sent.retried.count, retry_after);
    if (!wait || !WaitUnlessCancelled(ctx, *wait)) {
      sent.retried.come_back = retry_after;
      break;
    }
    sent.retried.status = sent.response->status_text;
    ++sent.retried.count;
    sent.response = http_client_->Do(req);
  }
  return sent;
}

mcp::ToolResult Dispatcher::Dispatch(const Context& ctx, const std::string& method,
                                     const std::string& path, const boost::json::object& args,
                                     const std::vector<specloader::ParamSpec>& params,
                                     const specloader::RequestBody& body_spec,
                                     results::ResultShape shape, const CallerCredentials& caller,
                                     std::string_view operation, const SendGate& gate) const {
  const auto start = std::chrono::steady_clock::now();
  CallRecord record{
      .operation = operation, .method = method, .path = path, .caller = caller.caller};
  mcp::ToolResult result =
      WritesWithoutScope(method, caller)
          ? mcp::ToolResult::Error("this call (" + method +
                                   ") changes things and needs the scope " +
                                   caller.missing_write_scope +
                                   ", which the signed-in token does not grant; nothing was sent")
          : Exchange(ctx, method, path, args, params, body_spec, std::move(shape), caller, record,
                     gate);
  if (Records(policy_.log, method)) {
    record.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    Log(CallLine(record));
  }
  return result;
}

mcp::ToolResult Dispatcher::Exchange(const Context& ctx, const std::string& method,
                                     const std::string& path, const boost::json::object& args,
                                     const std::vector<specloader::ParamSpec>& params,
                                     const specloader::RequestBody& body_spec,
                                     results::ResultShape shape, const CallerCredentials& caller,
                                     CallRecord& record, const SendGate& gate) const {
  auto parts = SerializeParameters(path, args, params);
  if (!parts) return mcp::ToolResult::Error(parts.error().message());
  std::shared_ptr<const Base> base = CurrentBase();
  if (base->url.empty()) {
    return mcp::ToolResult::Error(
        "network error: the API's address is not known yet (its description has not been read)");
  }
  std::string url = base->url + parts->path;
  if (!parts->query.empty()) url += "?" + parts->query;

  std::optional<std::string> body;
  korvel::Headers headers = std::move(parts->headers);
  // A body the operation declares goes whatever the method (DELETE
  // included); without one, POST, PUT and PATCH send the other arguments.
  if (!body_spec.media_type.empty() || HasBody(method)) {
    auto encoded = EncodeBody(args, params, body_spec);
    if (!encoded) return mcp::ToolResult::Error("encode args: " + encoded.error().message());
    if (*encoded) {
      body = std::move((*encoded)->text);
      // The client labels a body as JSON itself; only other types say so.
      if ((*encoded)->content_type != "application/json") {
        headers.emplace_back("Content-Type", std::move((*encoded)->content_type));
      }
    }
  }
  if (auto ok = CheckOrigin(*base, url); !ok) {
    return mcp::ToolResult::Error("build request: " + ok.error().message());
  }

  if (gate) {
    std::string target = parts->path;
    if (!parts->query.empty()) target += "?" + parts->query;
    if (std::optional<mcp::ToolResult> stopped = gate(method, target)) return std::move(*stopped);
  }

  shape.max_bytes = max_result_bytes_;
  shape.args = &args;
  shape.source_url = url::WithoutUserInfo(url);
  shape.ctx = &ctx;
  Sent sent = SendRetrying(ctx, {.method = method,
                                 .url = std::move(url),
                                 .body = std::move(body),
                                 .ctx = &ctx,
                                 .headers = std::move(headers),
                                 .credential_headers = caller.fields});
  record.retries = sent.retried.count;
  auto& resp = sent.response;
  if (!resp) {
    record.outcome = UnansweredOutcome(resp.error().stage);
    switch (resp.error().stage) {
      case http::HttpError::Stage::kBuild:
        return mcp::ToolResult::Error("build request: " + resp.error().message);
      case http::HttpError::Stage::kSend:
        return mcp::ToolResult::Error("network error: " + resp.error().message +
                                      UnansweredNote(method, resp.error()));
      case http::HttpError::Stage::kRead:
        return mcp::ToolResult::Error("read response: " + resp.error().message);
      case http::HttpError::Stage::kCredentials:
        return mcp::ToolResult::Error(resp.error().message);
    }
  }
  record.outcome = resp->status_text.empty() ? std::to_string(resp->status) : resp->status_text;
  const bool ok = resp->status >= 200 && resp->status <= 299;
  return results::WithRetryNote(
      ok ? results::SuccessResult(*resp, shape) : results::ApiErrorResult(*resp, shape),
      sent.retried);
}

}  // namespace korvel::dispatcher
