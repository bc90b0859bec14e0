// Writes fuzzed arguments into a request URL: the input holds the path
// template, the path parameter names and the query parameter names (one line
// each, names separated by tabs), then the arguments as a JSON object. No
// argument may change the shape of the URL: the substituted path keeps the
// template's "/", "?" and "#" and gains no dot segment, and the query is
// name=value pairs joined by "&".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher/request_url.h"
#include "parts.h"
#include "util/json_text.h"

namespace {

std::size_t Count(std::string_view s, char c) { return std::ranges::count(s, c); }

// The "/"-separated segments of s.
std::vector<std::string_view> Segments(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t end; (end = s.find('/')) != std::string_view::npos; s.remove_prefix(end + 1)) {
    out.push_back(s.substr(0, end));
  }
  out.push_back(s);
  return out;
}

bool IsDotSegment(std::string_view s) { return s == "." || s == ".."; }

// A name that holds a separator takes it away with its placeholder; the
// counts are then not comparable.
void CheckPath(std::string_view tmpl, const std::vector<std::string>& names,
               std::string_view path) {
  for (const std::string& name : names) {
    if (name.find_first_of("/?#") != std::string::npos) return;
  }
  for (char c : {'/', '?', '#'}) {
    if (Count(path, c) != Count(tmpl, c)) std::abort();
  }
  // The segments line up; a dot segment must be the template's own.
  std::vector<std::string_view> got = Segments(path), written = Segments(tmpl);
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (IsDotSegment(got[i]) && got[i] != written[i]) std::abort();
  }
}

void CheckQuery(std::string_view query) {
  if (query.empty()) return;
  if (query.find_first_of("#/? ") != std::string_view::npos) std::abort();
  // Splitting at "&" must give name=value pairs with one "=" each.
  std::size_t pairs = Count(query, '&') + 1;
  if (Count(query, '=') != pairs) std::abort();
}

// A path argument's text can never be a dot segment nor hold a separator.
void CheckPathArgument(const boost::json::value& v) {
  std::string text = korvel::dispatcher::PathArgumentText(v);
  if (IsDotSegment(text) || text.find_first_of("/?#") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  auto parts = fuzz::SplitParts(data, size, 4);
  auto args = json::Parse(parts[3]);
  if (!args || !args->is_object()) return 0;
  for (const auto& member : args->get_object()) CheckPathArgument(member.value());
  std::vector<std::string> path_names = fuzz::SplitTabs(parts[1]);
  auto path = dispatcher::SubstitutePath(parts[0], args->get_object(), path_names);
  if (path) CheckPath(parts[0], path_names, *path);
  CheckQuery(dispatcher::EncodeQuery(args->get_object(), fuzz::SplitTabs(parts[2])));
  return 0;
}
