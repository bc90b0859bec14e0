// A request URL is read once url::Parse and libcurl's URL parser, the one
// the client's transfers use, both accept it: url::Parse splits a URL as
// libcurl does, so the origin checked is the origin a request goes to. The
// redirect targets resolved here are the ones libcurl would have followed.
#include "http/url_origin.h"

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <mutex>

namespace korvel::http {
namespace {

using UrlHandle = std::unique_ptr<CURLU, void (*)(CURLU*)>;

// The flags the transfer itself parses with, less scheme guessing: a URL
// without a scheme is refused rather than taken for http.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
// The flags libcurl reads a Location with when it follows a redirect.
constexpr unsigned kLocationFlags = CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS;

// A handle holding url, or the parser's error. libcurl's set-up runs before
// its first use; it counts calls, so the client's own call does not
// conflict with this one.
std::expected<UrlHandle, CURLUcode> ParseHandle(std::string_view url) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  UrlHandle u(curl_url(), curl_url_cleanup);
  if (!u) return std::unexpected(CURLUE_OUT_OF_MEMORY);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), kParseFlags);
  if (rc != CURLUE_OK) return std::unexpected(rc);
  return u;
}

std::string UrlPart(CURLU* u, CURLUPart part) {
  char* p = nullptr;
  if (curl_url_get(u, part, &p, 0) != CURLUE_OK || p == nullptr) return "";
  std::string s(p);
  curl_free(p);
  return s;
}

}  // namespace

Result<url::Url> ParseRequestURL(std::string_view text) {
  auto refused = [text](CURLUcode rc) {
    return Fail("parse \"" + url::Redact(text) + "\": " + curl_url_strerror(rc));
  };
  if (auto u = ParseHandle(text); !u) return refused(u.error());
  auto parsed = url::Parse(text);
  if (!parsed) return refused(CURLUE_MALFORMED_INPUT);
  return std::move(*parsed);
}

Result<std::string> ResolveLocation(std::string_view base, std::string_view location) {
  auto u = ParseHandle(base);
  if (!u) return Fail(curl_url_strerror(u.error()));
  CURLUcode rc =
      curl_url_set(u->get(), CURLUPART_URL, std::string(location).c_str(), kLocationFlags);
  if (rc != CURLUE_OK) return Fail(curl_url_strerror(rc));
  return UrlPart(u->get(), CURLUPART_URL);
}

Result<std::string> WithUserinfo(std::string_view url, std::string_view user,
                                 std::string_view password) {
  auto u = ParseHandle(url);
  if (!u) return Fail(curl_url_strerror(u.error()));
  auto set = [&](CURLUPart part, std::string_view value) {
    return curl_url_set(u->get(), part, value.empty() ? nullptr : std::string(value).c_str(), 0);
  };
  CURLUcode rc = set(CURLUPART_USER, user);
  if (rc == CURLUE_OK) rc = set(CURLUPART_PASSWORD, user.empty() ? "" : password);
  if (rc != CURLUE_OK) return Fail(curl_url_strerror(rc));
  return UrlPart(u->get(), CURLUPART_URL);
}

}  // namespace korvel::http
