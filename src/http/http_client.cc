/*
 * Helpers shared by the HTTP clients: which methods may be resent, case-insensitive comparison of
 * field names, a response field lookup built on it, and kSend failure text whose URL passes
 * through url::Redact.
 */
#include "http/http_client.h"

#include "util/url.h"

namespace korvel::http {

namespace {

char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

bool IsIdempotent(std::string_view method) {
  for (std::string_view m : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"}) {
    if (method == m) return true;
  }
  return false;
}

bool SameFieldName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  }
  return true;
}

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // The first matching field in iteration order wins; an absent field and a field with an empty
    // value both give "".
    if (SameFieldName(k, name)) return v;
  }
  return "";
}

std::string SendErrorText(std::string_view method, std::string_view url, std::string_view detail) {
  std::string out(method);
  out += " \"";
  out += url::Redact(url);
  out += "\": ";
  out += detail;
  return out;
}

}  // namespace korvel::http
