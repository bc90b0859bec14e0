/*
 * Decides which redirects a self-following client follows and how the next hop is sent; when the
 * status calls for it, FollowMethod turns the request into a bodiless GET through MakeGet, which
 * also drops its Content-* fields.
 */
#include "http/redirect.h"

#include <string_view>

namespace korvel::http {
namespace {

bool IsContentField(std::string_view name) {
  constexpr std::string_view kPrefix = "Content-";
  // The strict length check means a field named exactly "Content-" is kept.
  return name.size() > kPrefix.size() && SameFieldName(name.substr(0, kPrefix.size()), kPrefix);
}

void MakeGet(HttpRequest& req) {
  req.method = "GET";
  req.body.reset();
  std::erase_if(req.headers, [](const auto& field) { return IsContentField(field.first); });
}

}  // namespace

bool IsFollowedRedirect(const HttpResponse& resp) {
  return resp.status >= 300 && resp.status <= 399 && !resp.Header("Location").empty();
}

void FollowMethod(int status, HttpRequest& req) {
  bool to_get = status == 303 ? req.method != "HEAD"
                              : (status == 301 || status == 302) && req.method == "POST";
  if (to_get) MakeGet(req);
}

}  // namespace korvel::http
