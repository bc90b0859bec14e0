#include "specloader/fetch.h"

#include <utility>

#include "specloader/parse.h"
#include "util/log.h"

namespace korvel::specloader {
namespace {

std::unexpected<Error> StatusError(const std::string& url, const std::string& status_text) {
  return Fail("fetch " + RedactURL(url) + ": status " + status_text);
}

}  // namespace

std::string DocumentURL(std::string_view base_url) {
  size_t end = base_url.find_last_not_of('/');
  std::string url(base_url.substr(0, end == std::string_view::npos ? 0 : end + 1));
  return url + "/openapi.json";
}

Result<std::string> FetchRaw(http::HttpClient& client, const std::string& base_url) {
  std::string url = DocumentURL(base_url);
  http::HttpRequest req;
  req.method = "GET";
  req.url = url;
  auto resp = client.Do(req);
  if (!resp) {
    const http::HttpError& err = resp.error();
    bool read = err.stage == http::HttpError::Stage::kRead;
    // The status is judged before the body: a failing status is the error
    // even when its body then broke off.
    if (read && err.status != 200) return StatusError(url, err.status_text);
    return Fail(Error(err.message).Wrap((read ? "read " : "fetch ") + RedactURL(url)));
  }
  if (resp->status != 200) return StatusError(url, resp->status_text);
  return std::move(resp->body);
}

Result<LoadedSpec> FetchFrom(http::HttpClient& client, const std::string& base_url) {
  auto raw = FetchRaw(client, base_url);
  if (!raw) return Fail(raw.error());
  auto specs = Parse(*raw);
  if (!specs) return Fail(specs.error());
  return LoadedSpec{std::move(*specs), std::move(*raw)};
}

}  // namespace korvel::specloader
