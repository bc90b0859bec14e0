#include "dispatcher/request_url.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "util/text.h"
#include "util/value_text.h"

namespace korvel::dispatcher {
namespace {

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void AppendPercent(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

std::string Escape(std::string_view s, const char* keep, bool space_as_plus) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (IsAlnum(c) || (c != 0 && std::strchr(keep, c) != nullptr)) {
      out.push_back(static_cast<char>(c));
    } else if (space_as_plus && c == ' ') {
      out.push_back('+');
    } else {
      AppendPercent(out, c);
    }
  }
  return out;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string EscapePathSegment(std::string_view s) { return Escape(s, "-._~$&+:=@", false); }

std::string EscapeQueryComponent(std::string_view s) { return Escape(s, "-._~", true); }

std::string PathArgumentText(const boost::json::value& v) {
  std::string text;
  if (const auto* list = v.if_array()) {
    bool first = true;
    for (const auto& elem : *list) {
      if (elem.is_null()) continue;
      if (!first) text.push_back(',');
      first = false;
      text += EscapePathSegment(ValueText(elem));
    }
  } else {
    text = EscapePathSegment(ValueText(v));
  }
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  return text;
}

Result<std::string> SubstitutePath(std::string_view tmpl, const boost::json::object& args,
                                   const std::vector<std::string>& names) {
  std::string path(tmpl);
  for (const auto& name : names) {
    // An empty text ("", [], [null]) would leave an empty segment, which
    // names another resource ("/books/" rather than "/books/{id}").
    const auto* v = args.if_contains(name);
    std::string text = v == nullptr || v->is_null() ? "" : PathArgumentText(*v);
    if (text.empty()) return Fail("missing required path parameter " + text::Quote(name));
    // Escaping turns braces into %7B and %7D, so a substituted value never
    // forms a placeholder for a later name.
    ReplaceAll(path, "{" + name + "}", text);
  }
  return path;
}

std::string EncodeQuery(const boost::json::object& args, const std::vector<std::string>& names) {
  std::vector<std::pair<std::string_view, std::string>> pairs;
  std::set<std::string_view> seen;
  for (const auto& name : names) {
    if (!seen.insert(name).second) continue;
    const auto* v = args.if_contains(name);
    if (v == nullptr || v->is_null()) continue;
    if (const auto* list = v->if_array()) {
      for (const auto& elem : *list) {
        if (!elem.is_null()) pairs.emplace_back(name, ValueText(elem));
      }
    } else {
      pairs.emplace_back(name, ValueText(*v));
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += EscapeQueryComponent(name);
    out.push_back('=');
    out += EscapeQueryComponent(value);
  }
  return out;
}

}  // namespace korvel::dispatcher
