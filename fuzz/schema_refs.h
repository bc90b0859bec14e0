// Checking that an input schema refers only to itself: every "$ref" at a
// schema position (the places the schema mending walks) must resolve, as a
// JSON pointer, to a schema inside the same input schema.
#pragma once

#include <boost/json.hpp>
#include <cctype>
#include <string>
#include <string_view>

#include "specloader/schema_keywords.h"

namespace korvel::fuzz {

// ref's JSON pointer with %XX escapes decoded (malformed ones kept).
inline std::string PercentDecoded(std::string_view ref) {
  std::string out;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    if (ref[i] == '%' && i + 2 < ref.size() &&
        std::isxdigit(static_cast<unsigned char>(ref[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(ref[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(ref.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(ref[i]);
    }
  }
  return out;
}

// The node that ref ("#" and a JSON pointer) names inside root; null when
// there is none.
inline const boost::json::value* ResolveRef(const boost::json::value& root, std::string_view ref) {
  if (!ref.starts_with("#")) return nullptr;
  std::string pointer = PercentDecoded(ref.substr(1));
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const boost::json::value* node = &root;
  std::size_t start = 1;
  while (node != nullptr) {
    std::size_t end = pointer.find('/', start);
    std::string token = pointer.substr(start, end - start);
    for (std::size_t p; (p = token.find("~1")) != std::string::npos;) token.replace(p, 2, "/");
    for (std::size_t p; (p = token.find("~0")) != std::string::npos;) token.replace(p, 2, "~");
    if (const auto* obj = node->if_object()) {
      node = obj->if_contains(token);
    } else if (const auto* list = node->if_array()) {
      bool digits = !token.empty() && token.find_first_not_of("0123456789") == std::string::npos;
      node = digits && token.size() < 9 && std::stoul(token) < list->size()
                 ? &(*list)[std::stoul(token)]
                 : nullptr;
    } else {
      node = nullptr;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return node && (node->is_object() || node->is_bool()) ? node : nullptr;
}

// Whether every reference in schema, and in the schemas below it, resolves
// inside root.
inline bool RefsResolve(const boost::json::value& root, const boost::json::value& schema) {
  const auto* obj = schema.if_object();
  if (obj == nullptr) return true;
  if (const auto* ref = obj->if_contains("$ref"); ref && ref->is_string()) {
    if (ResolveRef(root, ref->get_string()) == nullptr) return false;
  }
  for (std::string_view key : specloader::kSubschemaMaps) {
    const auto* map = obj->if_contains(key);
    if (map == nullptr || !map->is_object()) continue;
    for (const auto& member : map->get_object()) {
      if (!RefsResolve(root, member.value())) return false;
    }
  }
  for (std::string_view key : specloader::kSubschemas) {
    const auto* sub = obj->if_contains(key);
    if (sub && !RefsResolve(root, *sub)) return false;
  }
  for (std::string_view key : specloader::kSubschemaLists) {
    const auto* list = obj->if_contains(key);
    if (list == nullptr || !list->is_array()) continue;
    for (const auto& sub : list->get_array()) {
      if (!RefsResolve(root, sub)) return false;
    }
  }
  return true;
}

}  // namespace korvel::fuzz
