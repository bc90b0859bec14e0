/*
 * Turns an operation's arguments into the path and query of its request URL. SubstitutePath fills
 * each placeholder with PathArgumentText, which escapes every value as one path segment, and then
 * EscapeNewDotSegments checks the finished path segment by segment against the template.
 * EncodeQuery gathers name/value pairs, orders them by name and escapes each half with
 * EscapeQueryComponent.
 */
#include "dispatcher/request_url.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "util/percent.h"
#include "util/text.h"
#include "util/value_text.h"

namespace korvel::dispatcher {
namespace {

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so text that itself contains from is not replaced
  // again: from "{id}" and to "x{id}" on "/{id}" gives "/x{id}" and stops.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

// The "/"-separated segments of s.
std::vector<std::string_view> Segments(std::string_view s) {
  std::vector<std::string_view> out;
  // Each slash ends a segment, so "a/b/" gives "a", "b" and a last empty segment, and an empty s
  // gives one empty segment.
  for (size_t end; (end = s.find('/')) != std::string_view::npos; s.remove_prefix(end + 1)) {
    out.push_back(s.substr(0, end));
  }
  out.push_back(s);
  return out;
}

}  // namespace

std::string EscapeNewDotSegments(std::string_view tmpl, const std::string& path) {
  std::vector<std::string_view> written = Segments(tmpl), got = Segments(path);
  std::string out;
  for (size_t i = 0; i < got.size(); ++i) {
    if (i > 0) out.push_back('/');
    bool dots = got[i] == "." || got[i] == "..";
    // When the two counts differ, no segment counts as the template's own, so every dot segment is
    // escaped.
    bool own = written.size() == got.size() && written[i] == got[i];
    out += dots && !own ? (got[i] == "." ? "%2E" : "%2E%2E") : std::string(got[i]);
  }
  return out;
}

std::string EscapePathSegment(std::string_view s) { return text::PercentEncode(s, "-._~$&+:=@"); }

std::string EscapeQueryComponent(std::string_view s) {
  return text::PercentEncode(s, "-._~", /*space_as_plus=*/true);
}

std::string PathArgumentText(const boost::json::value& v) {
  std::string text;
  if (const auto* list = v.if_array()) {
    bool first = true;
    for (const auto& elem : *list) {
      if (elem.is_null()) continue;
      // The joining commas stay raw while a comma inside an element is escaped, so [1, null, "a
      // b"] gives "1,a%20b".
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
  // Dot segments are escaped last, on the finished path, because one can be made from several
  // placeholders and the template's text between them.
  return EscapeNewDotSegments(tmpl, path);
}

std::string EncodeQuery(const boost::json::object& args, const std::vector<std::string>& names) {
  std::vector<std::pair<std::string_view, std::string>> pairs;
  std::set<std::string_view> seen;
  for (const auto& name : names) {
    // The views in seen and pairs point into the strings of names, which outlive both.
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
  // A stable sort keeps the elements of one list in their order: names {"z","a"} with z=[2,1] and
  // a="x y" give "a=x+y&z=2&z=1".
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
