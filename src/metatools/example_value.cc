#include "metatools/example_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metatools/simple_pattern.h"
#include "specloader/tool_spec.h"
#include "util/json_text.h"
#include "util/number.h"
#include "util/text.h"
#include "util/utf8.h"

namespace korvel::metatools {

using catalog::Constraints;
using catalog::EmptyNode;
using catalog::Node;
using catalog::NodeMap;
using catalog::ResolveNode;

namespace bj = boost::json;

namespace {

// A value each format accepts, for the formats validators check, and the
// shape a value of the format has: a schema's own value of another shape is
// not taken.
struct FormatSample {
  std::string_view format;
  std::string_view value;
  std::string_view shape;  // a pattern
};
constexpr std::string_view kUriShape = R"(^[A-Za-z][A-Za-z0-9+.-]*:\S*$)";
constexpr std::string_view kHostnameShape =
    R"(^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$)";
constexpr std::string_view kEmailShape = R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)";
constexpr FormatSample kFormatSamples[] = {
    {"uuid", "3fa85f64-5717-4562-b3fc-2c963f66afa6",
     R"(^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$)"},
    {"date-time", "2024-01-01T00:00:00Z",
     R"(^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)"},
    {"date", "2024-01-01", R"(^\d{4}-\d{2}-\d{2}$)"},
    {"time", "00:00:00Z", R"(^\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:?\d{2})$)"},
    {"duration", "P1D", R"(^P[0-9WTYMDHS.]+$)"},
    {"email", "user@example.com", kEmailShape},
    {"idn-email", "user@example.com", kEmailShape},
    {"uri", "https://example.com", kUriShape},
    {"iri", "https://example.com", kUriShape},
    {"url", "https://example.com", kUriShape},
    {"uri-reference", "https://example.com", R"(^\S*$)"},
    {"iri-reference", "https://example.com", R"(^\S*$)"},
    {"hostname", "example.com", kHostnameShape},
    {"idn-hostname", "example.com", kHostnameShape},
    {"ipv4", "192.0.2.1", R"(^\d{1,3}(\.\d{1,3}){3}$)"},
    {"ipv6", "2001:db8::1", R"(^[0-9A-Fa-f.]*:[0-9A-Fa-f:.]*$)"},
    {"byte", "ZXhhbXBsZQ==", R"(^([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$)"},
};

const FormatSample* FindFormat(std::string_view format) {
  for (const FormatSample& f : kFormatSamples) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

constexpr std::string_view kPlainString = "...";

const Constraints& RulesOf(const Node& node) {
  static const Constraints kNone;
  return node.constraints != nullptr ? *node.constraints : kNone;
}

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    char32_t r;
    i += utf8::Decode(s, i, &r);
  }
  return n;
}

struct Lengths {
  size_t min = 0;
  size_t max = std::numeric_limits<size_t>::max();
  bool Allow(size_t n) const { return n >= min && n <= max; }
};

Lengths StringLengths(const Constraints& rules) {
  Lengths out;
  if (rules.min_length) out.min = static_cast<size_t>(*rules.min_length);
  if (rules.max_length) out.max = static_cast<size_t>(*rules.max_length);
  return out;
}

// Whether text matches the pattern; a pattern outside the simple syntax
// cannot be checked, and counts as matched.
bool PatternAllows(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return true;
  std::optional<SimplePattern> p = SimplePattern::Parse(pattern);
  return !p || p->Matches(text);
}

// The open or closed range that a number must lie in.
struct Bounds {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  bool lo_open = false;
  bool hi_open = false;

  bool Allow(double v) const {
    return (lo_open ? v > lo : v >= lo) && (hi_open ? v < hi : v <= hi);
  }
};

Bounds NumberBounds(const Constraints& rules) {
  Bounds b;
  if (rules.minimum) b.lo = *rules.minimum;
  if (rules.exclusive_minimum && *rules.exclusive_minimum >= b.lo) {
    b.lo = *rules.exclusive_minimum;
    b.lo_open = true;
  }
  if (rules.maximum) b.hi = *rules.maximum;
  if (rules.exclusive_maximum && *rules.exclusive_maximum <= b.hi) {
    b.hi = *rules.exclusive_maximum;
    b.hi_open = true;
  }
  return b;
}

bool IsMultiple(double v, const Constraints& rules) {
  if (!rules.multiple_of) return true;
  double q = v / *rules.multiple_of;
  return std::isfinite(q) && q == std::floor(q);
}

bool IsWhole(const bj::value& v) {
  if (v.is_int64() || v.is_uint64()) return true;
  return v.is_double() && v.get_double() == std::floor(v.get_double());
}

// Whether v is of the schema's type (any value is, for a schema without
// one, or with a type word that is no JSON type).
bool OfType(const bj::value& v, std::string_view type) {
  if (type == "string") return v.is_string();
  if (type == "integer") return v.is_number() && IsWhole(v);
  if (type == "number") return v.is_number();
  if (type == "boolean") return v.is_bool();
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  if (type == "null") return v.is_null();
  return true;
}

// Whether one of the schema's own values fits it, as far as that can be
// checked simply: of its type and its format's shape, one of its enum values
// if it lists them, within its lengths, pattern, bounds and item counts,
// with each required member.
bool Fits(const bj::value& v, const Node& node, const Constraints& rules) {
  if (!OfType(v, node.primary)) return false;
  if (!node.enum_values.empty() && std::none_of(node.enum_values.begin(), node.enum_values.end(),
                                                [&](const auto& e) { return e && *e == v; })) {
    return false;
  }
  if (v.is_string()) {
    std::string_view s = v.get_string();
    const FormatSample* format = FindFormat(rules.format);
    return StringLengths(rules).Allow(CodePoints(s)) && PatternAllows(rules.pattern, s) &&
           (format == nullptr || PatternAllows(format->shape, s));
  }
  if (v.is_number()) {
    double d = v.to_number<double>();
    return NumberBounds(rules).Allow(d) && IsMultiple(d, rules);
  }
  if (v.is_array()) {
    size_t n = v.get_array().size();
    return n >= rules.min_items.value_or(0) && n <= rules.max_items.value_or(n);
  }
  if (v.is_object()) {
    return std::all_of(rules.required.begin(), rules.required.end(),
                       [&](const std::string& name) { return v.get_object().contains(name); });
  }
  return true;
}

// "..." lengthened with dots or cut to the lengths; as it is when they ask
// for more than kMaxExampleLength.
std::string PlainString(const Lengths& lengths) {
  std::string s(kPlainString);
  if (lengths.min > s.size() && lengths.min <= kMaxExampleLength) s.resize(lengths.min, '.');
  if (lengths.max < s.size()) s.resize(lengths.max);
  return s;
}

bj::value StringExample(const Constraints& rules) {
  Lengths lengths = StringLengths(rules);
  const FormatSample* format = FindFormat(rules.format);
  std::string value = format != nullptr ? std::string(format->value) : PlainString(lengths);
  if (!rules.pattern.empty()) {
    std::optional<SimplePattern> p = SimplePattern::Parse(rules.pattern);
    if (p && !p->Matches(value)) {
      if (std::optional<std::string> sample = p->Sample(lengths.min, lengths.max)) {
        value = std::move(*sample);
      }
    }
  }
  return bj::value(value);
}

// The number nearest to 0 that b allows (whole for an integer), or the
// nearest multiple of multipleOf to it if one lies inside b.
double NumberInside(const Bounds& b, const Constraints& rules, bool whole) {
  double v = 0;
  if (!b.Allow(v) && v <= b.lo) {
    v = whole ? std::floor(b.lo) + 1 : b.lo + 1;
    if (!b.lo_open) v = whole ? std::ceil(b.lo) : b.lo;
  } else if (!b.Allow(v)) {
    v = whole ? std::ceil(b.hi) - 1 : b.hi - 1;
    if (!b.hi_open) v = whole ? std::floor(b.hi) : b.hi;
  }
  // Between two close open bounds, one past the lower one can pass the
  // upper one; the middle does not.
  if (!b.Allow(v) && !whole && std::isfinite(b.lo) && std::isfinite(b.hi)) v = (b.lo + b.hi) / 2;
  if (rules.multiple_of && !IsMultiple(v, rules)) {
    double m = *rules.multiple_of;
    for (double k : {std::ceil(v / m) * m, std::floor(v / m) * m}) {
      if (b.Allow(k)) return k;
    }
  }
  return v;
}

bj::value NumberExample(const Constraints& rules, bool whole) {
  double v = NumberInside(NumberBounds(rules), rules, whole);
  if (v == std::floor(v) && std::abs(v) < 0x1p63) return bj::value(static_cast<std::int64_t>(v));
  return bj::value(v);
}

bj::value ObjectExample(const Node& node, const NodeMap& defs, int depth) {
  bj::object obj;
  for (const auto& [name, prop] : node.props) {
    obj[name] = Placeholder(prop.get(), defs, depth + 1);
  }
  return obj;
}

bj::value ArrayExample(const Node& node, const Constraints& rules, const NodeMap& defs, int depth) {
  size_t count = node.items != nullptr ? 1 : 0;
  if (rules.min_items) count = std::max<uint64_t>(count, *rules.min_items);
  if (rules.max_items) count = std::min<uint64_t>(count, *rules.max_items);
  count = std::min(count, kMaxExampleItems);
  bj::array list;
  if (count == 0) return list;
  bj::value item = Placeholder(node.items.get(), defs, depth + 1);
  if (count > 1) {
    // Arrays of arrays would otherwise multiply their copies level by level.
    Result<std::string> written = korvel::json::Write(item);
    size_t bytes = written ? std::max<size_t>(written->size(), 1) : kMaxRepeatedBytes;
    count = std::min(count, std::max<size_t>(1, kMaxRepeatedBytes / bytes));
  }
  for (size_t i = 1; i < count; ++i) list.push_back(item);
  list.push_back(std::move(item));
  return list;
}

bj::value ForType(const Node& node, const Constraints& rules, const NodeMap& defs, int depth) {
  const std::string& type = node.primary;
  if (type == "number" || type == "integer") return NumberExample(rules, type == "integer");
  if (type == "boolean") return bj::value(false);
  if (type == "null") return nullptr;
  if (type == "object") return ObjectExample(node, defs, depth);
  if (type == "array") return ArrayExample(node, rules, defs, depth);
  return StringExample(rules);
}

// "~1" and "~0" in a reference's step stand for "/" and "~".
std::string UnescapePointer(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
      out += raw[++i] == '0' ? '~' : '/';
    } else {
      out += raw[i];
    }
  }
  return out;
}

// The member a two-step path names in node: "properties" and a name, or
// "allOf", "oneOf" or "anyOf" and an index. Null when there is none.
const Node* Member(const Node& node, std::string_view keyword, std::string_view key) {
  if (keyword == "properties") {
    auto prop = node.props.find(key);
    return prop == node.props.end() ? nullptr : prop->second.get();
  }
  const std::vector<std::unique_ptr<const Node>>* list = nullptr;
  if (keyword == "allOf") list = &RulesOf(node).all_of;
  if (keyword == "oneOf") list = &node.one_of;
  if (keyword == "anyOf") list = &node.any_of;
  std::optional<size_t> index = text::ParseWhole<size_t>(key);
  if (list == nullptr || !index || *index >= list->size()) return nullptr;
  return (*list)[*index].get();
}

// The schema's own value, or its first enum value, when it offers one.
std::optional<bj::value> OwnValue(const Node& node, const Constraints& rules) {
  for (const bj::value& v : rules.samples) {
    if (Fits(v, node, rules)) return v;
  }
  if (!node.enum_values.empty() && node.enum_values.front()) return *node.enum_values.front();
  return std::nullopt;
}

// The schema a reference into a definition names
// ("#/definitions/Video/properties/id", which ResolveNode does not follow),
// through properties, items and the members of allOf, oneOf and anyOf, or a
// definition whose name the reference escapes ("~1" for "/"); null when the
// reference is no such path or names nothing.
const Node* InsideDefinition(std::string_view ref, const NodeMap& defs) {
  if (!ref.starts_with(specloader::kDefinitionsPrefix)) return nullptr;
  std::vector<std::string> tokens;
  for (std::string_view raw : text::Split(ref.substr(specloader::kDefinitionsPrefix.size()), "/")) {
    tokens.push_back(UnescapePointer(raw));
  }
  auto def = defs.find(tokens[0]);
  const Node* node = def == defs.end() ? nullptr : def->second.get();
  size_t i = 1;
  while (node != nullptr && i < tokens.size()) {
    if (tokens[i] == "items") {
      node = node->items.get();
      i += 1;
    } else if (i + 1 < tokens.size()) {
      node = Member(*node, tokens[i], tokens[i + 1]);
      i += 2;
    } else {
      return nullptr;
    }
  }
  return node;
}

bool SameKind(const bj::value& a, const bj::value& b) {
  return a.kind() == b.kind() || (a.is_number() && b.is_number());
}

// Adds "..." for each required name the object has no member for.
void AddRequired(bj::object& obj, const Constraints& rules, const NodeMap& defs, int depth) {
  for (const std::string& name : rules.required) {
    if (!obj.contains(name)) obj[name] = Placeholder(nullptr, defs, depth + 1);
  }
}

}  // namespace

bj::value Placeholder(const Node* schema, const NodeMap& defs, int depth) {
  if (depth > kMaxPlaceholderDepth) return nullptr;
  const Node& node = ResolveNode(schema != nullptr ? *schema : EmptyNode(), defs, depth);
  if (const Node* inside = InsideDefinition(node.ref, defs)) {
    return Placeholder(inside, defs, depth + 1);
  }
  const Constraints& rules = RulesOf(node);
  if (std::optional<bj::value> own = OwnValue(node, rules)) return std::move(*own);
  // The "allOf" members say more than the schema beside them, which often
  // only names the type: the first member's example stands for a schema
  // without a type or for a value of the same kind, and objects are joined.
  std::optional<bj::value> value;
  if (!node.primary.empty() || rules.all_of.empty()) value = ForType(node, rules, defs, depth);
  for (size_t i = 0; i < rules.all_of.size(); ++i) {
    bj::value part = Placeholder(rules.all_of[i].get(), defs, depth + 1);
    if (value && value->is_object() && part.is_object()) {
      for (const auto& kv : part.get_object()) value->get_object().emplace(kv.key(), kv.value());
    } else if (!value || (i == 0 && SameKind(*value, part))) {
      value = std::move(part);
    }
  }
  if (value->is_object()) AddRequired(value->get_object(), rules, defs, depth);
  return std::move(*value);
}

}  // namespace korvel::metatools
