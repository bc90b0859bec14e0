#include "specloader/reader.h"

#include <cmath>

#include "util/json_text.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

bool IsBlank(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The first number in the tree that JSON cannot carry, if any.
const bj::value* FindNonFinite(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::double_:
      return std::isfinite(v.get_double()) ? nullptr : &v;
    case bj::kind::array:
      for (const bj::value& item : v.get_array()) {
        if (const bj::value* bad = FindNonFinite(item)) return bad;
      }
      return nullptr;
    case bj::kind::object:
      for (const bj::key_value_pair& kv : v.get_object()) {
        if (const bj::value* bad = FindNonFinite(kv.value())) return bad;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

Result<boost::json::value> ReadDocument(std::string_view bytes) {
  if (IsBlank(bytes)) return bj::value(nullptr);
  auto tree = json::Parse(bytes);
  if (!tree) return ReadYAML(bytes);
  // The JSON parser reads numbers beyond the double range as infinities.
  if (const bj::value* bad = FindNonFinite(*tree)) {
    auto written = json::Write(*bad);
    Error cause = written ? Error("json: unsupported value") : written.error();
    return Fail(cause.Wrap("normalize spec"));
  }
  return tree;
}

}  // namespace korvel::specloader
