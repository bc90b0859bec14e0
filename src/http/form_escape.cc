#include "http/form_escape.h"

#include <curl/curl.h>

#include <climits>
#include <memory>
#include <new>

namespace korvel::http {

std::string FormEscape(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > INT_MAX) throw std::bad_alloc();
  // libcurl ignores the handle here since 7.82.
  std::unique_ptr<char, decltype(&curl_free)> out(
      curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size())), &curl_free);
  if (!out) throw std::bad_alloc();  // curl fails only when out of memory
  return out.get();
}

}  // namespace korvel::http
