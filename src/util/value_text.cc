#include "util/value_text.h"

#include <cmath>

#include "util/json_text.h"

namespace korvel {

std::string ValueText(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::string:
      return std::string(v.get_string());
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return v.get_bool() ? "true" : "false";
    case boost::json::kind::int64:
      return std::to_string(v.get_int64());
    case boost::json::kind::uint64:
      return std::to_string(v.get_uint64());
    case boost::json::kind::double_: {
      double d = v.get_double();
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
      return json::FormatNumber(d);
    }
    default: {
      // Lists and objects: their compact JSON text. One holding NaN or an
      // infinity has no JSON text and is written as null.
      auto text = json::Write(v);
      return text ? *text : "null";
    }
  }
}

}  // namespace korvel
