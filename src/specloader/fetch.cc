#include <chrono>
#include <utility>

#include "dispatcher/http_client.h"
#include "specloader/specloader.h"
#include "util/log.h"

namespace korvel::specloader {

// The fetch has its own client and limit: a slow upstream must not hold up
// start-up or the reconciler for longer than this.
constexpr std::chrono::seconds kFetchTimeout{5};

std::string DocumentURL(std::string_view base_url) {
  size_t end = base_url.find_last_not_of('/');
  std::string url(base_url.substr(0, end == std::string_view::npos ? 0 : end + 1));
  return url + "/openapi.json";
}

Result<std::string> FetchRaw(const std::string& base_url) {
  std::string url = DocumentURL(base_url);
  auto client = dispatcher::NewCurlClient({.timeout = kFetchTimeout});
  dispatcher::HttpRequest req;
  req.method = "GET";
  req.url = url;
  auto resp = client->Do(req);
  if (!resp) {
    const char* step =
        resp.error().stage == dispatcher::HttpError::Stage::kRead ? "read " : "fetch ";
    return Fail(Error(resp.error().message).Wrap(step + RedactURL(url)));
  }
  if (resp->status != 200) {
    return Fail("fetch " + RedactURL(url) + ": status " + resp->status_text);
  }
  return std::move(resp->body);
}

Result<Loader> FetchFrom(const std::string& base_url) {
  auto raw = FetchRaw(base_url);
  if (!raw) return Fail(raw.error());
  auto specs = Parse(*raw);
  if (!specs) return Fail(specs.error());
  return Loader{std::move(*specs), std::move(*raw)};
}

}  // namespace korvel::specloader
