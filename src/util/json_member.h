// Looking up one member of a JSON object without a thrown exception.
#pragma once

#include <boost/json.hpp>
#include <string_view>

namespace korvel::json {

// The member of v named key; null when v is not an object or has no such
// member.
inline const boost::json::value* MemberOf(const boost::json::value& v, std::string_view key) {
  const boost::json::object* o = v.if_object();
  return o ? o->if_contains(key) : nullptr;
}

// The member of o named key; null when it is absent or JSON null, which
// both read as an absent field.
inline const boost::json::value* PresentMember(const boost::json::object& o, std::string_view key) {
  const boost::json::value* v = o.if_contains(key);
  return v && !v->is_null() ? v : nullptr;
}

// The text of o's member named key; empty when o is null or the member is
// absent or not a string. The text lives as long as the member.
inline std::string_view StringAt(const boost::json::object* o, std::string_view key) {
  const boost::json::value* v = o ? o->if_contains(key) : nullptr;
  return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
}
inline std::string_view StringAt(const boost::json::object& o, std::string_view key) {
  return StringAt(&o, key);
}

// o's member named key as an object; null when o is null or the member is
// absent or not an object, so that lookups chain.
inline const boost::json::object* ObjectAt(const boost::json::object* o, std::string_view key) {
  const boost::json::value* v = o ? o->if_contains(key) : nullptr;
  return v ? v->if_object() : nullptr;
}
inline const boost::json::object* ObjectAt(const boost::json::object& o, std::string_view key) {
  return ObjectAt(&o, key);
}

}  // namespace korvel::json
