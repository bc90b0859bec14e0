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

}  // namespace korvel::json
