/*
 * Takes the first "servers" entry's "url" and fills its "{name}" placeholders from that server's
 * variable defaults, returning an empty string for any malformed step.
 */
#include "specloader/servers.h"

#include "util/json_member.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

// Replaces every "{name}" whose variable has a string default.
std::string Substitute(std::string url, const bj::object* variables) {
  if (variables == nullptr) return url;
  // Variables are applied in member order, so a placeholder inside an earlier variable's default
  // can still be replaced by a later variable.
  for (const auto& [name, variable] : *variables) {
    const bj::object* fields = variable.if_object();
    const bj::value* value = fields ? fields->if_contains("default") : nullptr;
    if (value == nullptr || !value->is_string()) continue;
    std::string placeholder = "{" + std::string(name) + "}";
    // The search resumes after the inserted value, so a default that contains its own placeholder
    // is not replaced again and cannot loop forever.
    for (size_t at = url.find(placeholder); at != std::string::npos;
         at = url.find(placeholder, at + value->get_string().size())) {
      url.replace(at, placeholder.size(), value->get_string());
    }
  }
  return url;
}

}  // namespace

std::string FirstServerURL(const bj::value& root) {
  const bj::object* doc = root.if_object();
  const bj::value* servers = doc ? doc->if_contains("servers") : nullptr;
  if (servers == nullptr || !servers->is_array() || servers->get_array().empty()) return "";
  const bj::object* first = servers->get_array().front().if_object();
  const bj::value* url = first ? first->if_contains("url") : nullptr;
  if (url == nullptr || !url->is_string()) return "";
  return Substitute(std::string(url->get_string()), json::ObjectAt(*first, "variables"));
}

}  // namespace korvel::specloader
