#include "dispatcher/parameters.h"

#include <algorithm>
#include <set>
#include <utility>

#include "dispatcher/request_url.h"
#include "util/percent.h"
#include "util/text.h"
#include "util/value_text.h"

namespace korvel::dispatcher {
namespace {

namespace bj = boost::json;
using specloader::ParamIn;
using specloader::ParamSpec;

// A value taken apart as a style sees it: one scalar, the elements of a
// list, or the (key, value) members of an object, each as its text.
struct Pieces {
  enum class Shape { kScalar, kList, kObject };
  Shape shape = Shape::kScalar;
  std::vector<std::string> texts;                          // scalar or list
  std::vector<std::pair<std::string, std::string>> pairs;  // object
  bool empty() const { return texts.empty() && pairs.empty(); }
};

std::unexpected<Error> Refuse(const ParamSpec& p, std::string why) {
  return Fail("parameter " + text::Quote(p.name) + ": " + std::move(why));
}

// A value sent as its media type (a parameter with "content") is one scalar
// text whatever its shape.
Result<Pieces> Take(const ParamSpec& p, const bj::value& v) {
  Pieces out;
  if (!p.content_type.empty() || (!v.is_array() && !v.is_object())) {
    out.texts.push_back(ValueText(v));
    return out;
  }
  auto nested = [&] {
    return Refuse(p, "a list or object inside a list or object cannot be sent in style " + p.style);
  };
  if (const bj::array* list = v.if_array()) {
    out.shape = Pieces::Shape::kList;
    for (const bj::value& e : *list) {
      if (e.is_null()) continue;
      if (e.is_array() || e.is_object()) return nested();
      out.texts.push_back(ValueText(e));
    }
    return out;
  }
  out.shape = Pieces::Shape::kObject;
  std::vector<const bj::key_value_pair*> members;
  for (const bj::key_value_pair& kv : v.get_object()) members.push_back(&kv);
  // Keys in ascending order, as every other object this server writes.
  std::ranges::sort(members, [](auto* a, auto* b) { return a->key() < b->key(); });
  for (const bj::key_value_pair* kv : members) {
    if (kv->value().is_null()) continue;
    if (kv->value().is_array() || kv->value().is_object()) return nested();
    out.pairs.emplace_back(std::string(kv->key()), ValueText(kv->value()));
  }
  return out;
}

using Escape = std::string (*)(std::string_view);

// Each text escaped, joined by sep (which is not escaped).
std::string Join(const std::vector<std::string>& texts, std::string_view sep, Escape escape) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += sep;
    out += escape(texts[i]);
  }
  return out;
}

// Object members as "k<kv>v<sep>k<kv>v", each part escaped.
std::string JoinPairs(const std::vector<std::pair<std::string, std::string>>& pairs,
                      std::string_view kv, std::string_view sep, Escape escape) {
  std::string out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += sep;
    out += escape(pairs[i].first) + std::string(kv) + escape(pairs[i].second);
  }
  return out;
}

// simple: "v", "a,b", "k,v,k2,v2" or, exploded, "k=v,k2=v2".
std::string Simple(const ParamSpec& p, const Pieces& v, Escape escape) {
  if (v.shape == Pieces::Shape::kObject) {
    return p.explode ? JoinPairs(v.pairs, "=", ",", escape) : JoinPairs(v.pairs, ",", ",", escape);
  }
  return Join(v.texts, ",", escape);
}

std::string Verbatim(std::string_view s) { return std::string(s); }

Result<std::string> PathText(const ParamSpec& p, const Pieces& v) {
  const Escape escape = [](std::string_view s) { return EscapePathSegment(s); };
  const bool object = v.shape == Pieces::Shape::kObject;
  const std::string name = EscapePathSegment(p.name);
  std::string text;
  if (p.style == "simple") {
    text = Simple(p, v, escape);
  } else if (p.style == "label") {
    const char* sep = p.explode ? "." : ",";
    text = "." + (object ? JoinPairs(v.pairs, p.explode ? "=" : ",", sep, escape)
                         : Join(v.texts, sep, escape));
  } else {  // matrix
    if (object) {
      text = p.explode ? ";" + JoinPairs(v.pairs, "=", ";", escape)
                       : ";" + name + "=" + JoinPairs(v.pairs, ",", ",", escape);
    } else if (p.explode && v.shape == Pieces::Shape::kList) {
      for (const std::string& t : v.texts) text += ";" + name + "=" + escape(t);
    } else {
      text = ";" + name + "=" + Join(v.texts, ",", escape);
    }
  }
  // A whole segment of dots would move the request to another path.
  if (text == ".") return std::string("%2E");
  if (text == "..") return std::string("%2E%2E");
  return text;
}

// Query values keep the reserved characters that cannot change the query's
// shape when the parameter allows reserved ones; "&", "=", "#" and "+"
// stay escaped even then, so that a value never adds a pair.
std::string QueryValue(std::string_view s) { return EscapeQueryComponent(s); }
std::string ReservedQueryValue(std::string_view s) {
  return text::PercentEncode(s, "-._~:/?@!$'()*,;[]", /*space_as_plus=*/true);
}

// name=value pairs, each already escaped.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// deepObject: an object's members as name[key]=value, and those inside
// them as name[key][inner]=value. The style defines no more; the rest goes
// in the bracket form of the APIs that declare lists and nested values so
// (Stripe's expand, lines and created): a list as name[0]=a&name[1]=b, a
// scalar as name=value. Null members and elements are left out.
void AppendDeepObject(Pairs& out, const std::string& name, const bj::value& v, Escape escape) {
  if (const bj::object* o = v.if_object()) {
    std::vector<const bj::key_value_pair*> members;
    for (const bj::key_value_pair& kv : *o) members.push_back(&kv);
    std::ranges::sort(members, [](auto* a, auto* b) { return a->key() < b->key(); });
    for (const bj::key_value_pair* kv : members) {
      if (kv->value().is_null()) continue;
      AppendDeepObject(out, name + "[" + escape(kv->key()) + "]", kv->value(), escape);
    }
  } else if (const bj::array* list = v.if_array()) {
    size_t index = 0;
    for (const bj::value& e : *list) {
      if (e.is_null()) continue;
      AppendDeepObject(out, name + "[" + std::to_string(index++) + "]", e, escape);
    }
  } else {
    out.emplace_back(name, escape(ValueText(v)));
  }
}

Result<Pairs> QueryPairs(const ParamSpec& p, const Pieces& v) {
  const Escape escape = p.allow_reserved ? ReservedQueryValue : QueryValue;
  const std::string name = EscapeQueryComponent(p.name);
  const bool object = v.shape == Pieces::Shape::kObject;
  Pairs out;
  std::string_view sep;
  if (p.style == "form") {
    sep = ",";
  } else if (p.style == "spaceDelimited") {
    sep = "%20";
  } else if (p.style == "pipeDelimited") {
    sep = "|";
  } else {  // tabDelimited
    sep = "%09";
  }
  if (v.shape == Pieces::Shape::kScalar) {
    out.emplace_back(name, escape(v.texts.front()));
  } else if (p.explode && object) {
    for (const auto& [k, value] : v.pairs) out.emplace_back(escape(k), escape(value));
  } else if (p.explode) {
    for (const std::string& t : v.texts) out.emplace_back(name, escape(t));
  } else if (!v.empty()) {
    out.emplace_back(name,
                     object ? JoinPairs(v.pairs, sep, sep, escape) : Join(v.texts, sep, escape));
  }
  return out;
}

// A header or cookie value may not end the field or start another.
bool SafeFieldText(std::string_view s) {
  return std::ranges::none_of(s, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

// Cookie values take only cookie-octets: the rest is percent-encoded.
std::string CookieValue(std::string_view s) {
  return text::PercentEncode(s, "!#$&'()*+-./:<=>?@[]^_`{|}~");
}

Result<Pairs> CookiePairs(const ParamSpec& p, const Pieces& v) {
  Pairs out;
  const bool object = v.shape == Pieces::Shape::kObject;
  if (v.shape == Pieces::Shape::kScalar) {
    out.emplace_back(p.name, CookieValue(v.texts.front()));
  } else if (p.explode && object) {
    for (const auto& [k, value] : v.pairs) out.emplace_back(CookieValue(k), CookieValue(value));
  } else if (p.explode) {
    for (const std::string& t : v.texts) out.emplace_back(p.name, CookieValue(t));
  } else if (!v.empty()) {
    out.emplace_back(p.name, object ? JoinPairs(v.pairs, ",", ",", CookieValue)
                                    : Join(v.texts, ",", CookieValue));
  }
  return out;
}

// Replaces every "{name}" of path by text.
void Substitute(std::string& path, std::string_view name, std::string_view text) {
  const std::string placeholder = "{" + std::string(name) + "}";
  for (size_t pos = path.find(placeholder); pos != std::string::npos;
       pos = path.find(placeholder, pos + text.size())) {
    path.replace(pos, placeholder.size(), text);
  }
}

}  // namespace

const char* LocationName(ParamIn in) {
  switch (in) {
    case ParamIn::kPath:
      return "path";
    case ParamIn::kQuery:
      return "query";
    case ParamIn::kHeader:
      return "header";
    case ParamIn::kCookie:
      return "cookie";
  }
  return "";
}

bool StyleFits(ParamIn in, std::string_view style) {
  switch (in) {
    case ParamIn::kPath:
      return style == "simple" || style == "label" || style == "matrix";
    case ParamIn::kQuery:
      return style == "form" || style == "spaceDelimited" || style == "pipeDelimited" ||
             style == "tabDelimited" || style == "deepObject";
    case ParamIn::kHeader:
      return style == "simple";
    case ParamIn::kCookie:
      return style == "form";
  }
  return false;
}

Result<ParameterParts> SerializeParameters(std::string_view path_template, const bj::object& args,
                                           const std::vector<ParamSpec>& params) {
  ParameterParts parts;
  parts.path = std::string(path_template);
  std::vector<std::pair<std::string_view, Pairs>> query;
  Pairs cookies;
  std::set<std::pair<std::string_view, ParamIn>> seen;
  for (const ParamSpec& p : params) {
    if (!seen.emplace(p.name, p.in).second) continue;
    const bj::value* v = args.if_contains(p.argument);
    if (v == nullptr || v->is_null()) {
      if (p.in == ParamIn::kPath) {
        return Fail("missing required path parameter " + text::Quote(p.name));
      }
      continue;
    }
    if (!StyleFits(p.in, p.style)) {
      return Refuse(p, "style " + p.style + " cannot be used in a " + LocationName(p.in));
    }
    if (p.in == ParamIn::kQuery && p.style == "deepObject" && p.content_type.empty()) {
      Pairs pairs;
      AppendDeepObject(pairs, EscapeQueryComponent(p.name), *v,
                       p.allow_reserved ? ReservedQueryValue : QueryValue);
      query.emplace_back(p.name, std::move(pairs));
      continue;
    }
    auto pieces = Take(p, *v);
    if (!pieces) return Fail(pieces.error());
    if (p.in == ParamIn::kPath) {
      // An empty text ("", [], [null]) would leave an empty segment, which
      // names another resource ("/books/" rather than "/books/{id}").
      if (pieces->empty() || (pieces->texts.size() == 1 && pieces->texts[0].empty())) {
        return Fail("missing required path parameter " + text::Quote(p.name));
      }
      auto text = PathText(p, *pieces);
      if (!text) return Fail(text.error());
      // Escaping turns braces into %7B and %7D, so a substituted value
      // never forms a placeholder for a later name.
      Substitute(parts.path, p.name, *text);
      continue;
    }
    if (p.in == ParamIn::kQuery) {
      auto pairs = QueryPairs(p, *pieces);
      if (!pairs) return Fail(pairs.error());
      query.emplace_back(p.name, std::move(*pairs));
      continue;
    }
    const bool safe = std::ranges::all_of(pieces->texts, SafeFieldText) &&
                      std::ranges::all_of(pieces->pairs, [](const auto& kv) {
                        return SafeFieldText(kv.first) && SafeFieldText(kv.second);
                      });
    if (!safe) {
      return Refuse(p, "a header or cookie value cannot hold a line break or a control character");
    }
    if (p.in == ParamIn::kHeader) {
      if (!pieces->empty()) parts.headers.emplace_back(p.name, Simple(p, *pieces, Verbatim));
      continue;
    }
    auto pairs = CookiePairs(p, *pieces);
    if (!pairs) return Fail(pairs.error());
    cookies.insert(cookies.end(), pairs->begin(), pairs->end());
  }
  parts.path = EscapeNewDotSegments(path_template, parts.path);
  std::ranges::stable_sort(query, [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, pairs] : query) {
    for (const auto& [k, value] : pairs) {
      if (!parts.query.empty()) parts.query += '&';
      parts.query += k + "=" + value;
    }
  }
  if (!cookies.empty()) {
    std::string cookie;
    for (const auto& [k, value] : cookies) {
      if (!cookie.empty()) cookie += "; ";
      cookie += k + "=" + value;
    }
    parts.headers.emplace_back("Cookie", std::move(cookie));
  }
  return parts;
}

}  // namespace korvel::dispatcher
