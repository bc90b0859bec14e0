// ParseOrigin reads URLs with libcurl's URL parser, the one the client's
// transfers use, so the origin checked is the origin a request goes to.
#include "http/url_origin.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "util/log.h"

namespace korvel::http {
namespace {

std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* p = nullptr;
  if (curl_url_get(u, part, &p, flags) != CURLUE_OK || p == nullptr) return "";
  std::string s(p);
  curl_free(p);
  return s;
}

}  // namespace

Result<UrlOrigin> ParseOrigin(std::string_view url) {
  // libcurl's set-up before its first use; it counts calls, so the client's
  // own call does not conflict with this one.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u) return Fail("parse URL: out of memory");
  // The flags the transfer itself parses with, less scheme guessing: a URL
  // without a scheme is refused rather than taken for http.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (rc != CURLUE_OK) return Fail("parse \"" + RedactURL(url) + "\": " + curl_url_strerror(rc));
  UrlOrigin o;
  o.scheme = UrlPart(u.get(), CURLUPART_SCHEME);
  o.host = UrlPart(u.get(), CURLUPART_HOST);
  o.port = UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  o.user = UrlPart(u.get(), CURLUPART_USER);
  o.password = UrlPart(u.get(), CURLUPART_PASSWORD);
  return o;
}

}  // namespace korvel::http
