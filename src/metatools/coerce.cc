#include "metatools/coerce.h"

#include <locale.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "util/json_text.h"
#include "util/text.h"

namespace korvel::metatools {

using catalog::kMaxSchemaDepth;
using catalog::Node;
using catalog::NodeMap;
using catalog::ResolveNode;
using catalog::SchemaRoot;

namespace bj = boost::json;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Inf, Infinity (optionally signed) and NaN (unsigned), in any letter case.
std::optional<double> ParseSpecial(std::string_view s) {
  if (EqualsIgnoreAsciiCase(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  double sign = 1;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
  }
  if (EqualsIgnoreAsciiCase(s, "inf") || EqualsIgnoreAsciiCase(s, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  return std::nullopt;
}

// Consumes a run of digits of the given kind; returns how many there were.
size_t Digits(std::string_view s, size_t& i, bool hex) {
  size_t start = i;
  while (i < s.size() && (hex ? IsHexDigit(s[i]) : IsDigit(s[i]))) ++i;
  return i - start;
}

// Whether s is a decimal or hexadecimal floating-point literal: the checks
// strtod does not make (it also takes leading space, "0x1" without exponent,
// "nan(...)" and more).
bool WellFormedFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool hex = s.size() - i >= 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
  if (hex) i += 2;
  size_t mantissa = Digits(s, i, hex);
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += Digits(s, i, hex);
  }
  if (mantissa == 0) return false;
  char exp_lower = hex ? 'p' : 'e';
  if (i < s.size() && std::tolower(static_cast<unsigned char>(s[i])) == exp_lower) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (Digits(s, i, false) == 0) return false;
  } else if (hex) {
    return false;  // a hexadecimal mantissa needs its binary exponent
  }
  return i == s.size();
}

// strtod reads the decimal point of the current locale; ours is always ".".
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

std::optional<bj::value> ParseJSONText(std::string_view s) {
  Result<bj::value> parsed = korvel::json::Parse(s);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bj::value CoerceNumber(bj::value value, bool integer) {
  if (!value.is_string()) return value;
  std::string_view s = text::TrimSpace(value.get_string());
  if (integer) {
    if (std::optional<std::int64_t> i = ParseInteger(s)) return bj::value(*i);
  }
  if (std::optional<double> d = ParseFloat(s)) return bj::value(*d);
  return value;
}

bj::value CoerceBoolean(bj::value value) {
  if (!value.is_string()) return value;
  std::string lower = text::ToLower(text::TrimSpace(value.get_string()));
  if (lower == "true") return bj::value(true);
  if (lower == "false") return bj::value(false);
  return value;
}

// A string holding JSON text of the wanted kind, or null, becomes that
// value (the text null stands for an absent object or array); any other value
// is returned as it is.
bj::value DecodeText(bj::value value, bj::kind wanted) {
  if (!value.is_string()) return value;
  std::optional<bj::value> decoded = ParseJSONText(value.get_string());
  if (!decoded || !(decoded->kind() == wanted || decoded->is_null())) return value;
  return std::move(*decoded);
}

// Coerces each member of obj that props describes, in place.
void CoerceMembers(bj::object& obj, const NodeMap& props, const NodeMap& defs, int depth) {
  for (auto& member : obj) {
    auto prop = props.find(std::string_view(member.key()));
    if (prop == props.end()) continue;
    member.value() = CoerceValue(std::move(member.value()), prop->second.get(), defs, depth);
  }
}

bj::value CoerceObject(bj::value value, const Node& node, const NodeMap& defs, int depth) {
  value = DecodeText(std::move(value), bj::kind::object);
  if (value.is_object()) CoerceMembers(value.get_object(), node.props, defs, depth + 1);
  return value;
}

bj::value CoerceArray(bj::value value, const Node& node, const NodeMap& defs, int depth) {
  value = DecodeText(std::move(value), bj::kind::array);
  if (!value.is_array() || node.items == nullptr) return value;
  for (bj::value& element : value.get_array()) {
    element = CoerceValue(std::move(element), node.items.get(), defs, depth + 1);
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> ParseInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (!negative) {
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax + 1) return std::nullopt;
  return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                               : -static_cast<std::int64_t>(magnitude);
}

std::optional<double> ParseFloat(std::string_view s) {
  if (std::optional<double> special = ParseSpecial(s)) return special;
  if (!WellFormedFloat(s)) return std::nullopt;
  std::string text(s);  // strtod needs the terminating NUL
  char* end = nullptr;
  errno = 0;
  double d = strtod_l(text.c_str(), &end, CLocale());
  if (end != text.c_str() + text.size()) return std::nullopt;
  // ERANGE with an infinite result is overflow; with a finite one it is
  // underflow, and the rounded value strtod gives is kept.
  if (errno == ERANGE && std::isinf(d)) return std::nullopt;
  return d;
}

bj::value CoerceValue(bj::value value, const Node* schema, const NodeMap& defs, int depth) {
  if (depth > kMaxSchemaDepth || schema == nullptr) return value;
  const Node& node = ResolveNode(*schema, defs, depth);
  const std::string& type = node.primary;
  if (type == "number") return CoerceNumber(std::move(value), false);
  if (type == "integer") return CoerceNumber(std::move(value), true);
  if (type == "boolean") return CoerceBoolean(std::move(value));
  if (type == "object") return CoerceObject(std::move(value), node, defs, depth);
  if (type == "array") return CoerceArray(std::move(value), node, defs, depth);
  return value;
}

bj::object Coerce(bj::object args, const SchemaRoot& schema) {
  if (schema.properties.empty() || args.empty()) return args;
  CoerceMembers(args, schema.properties, schema.defs, 0);
  return args;
}

}  // namespace korvel::metatools
