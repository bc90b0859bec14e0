#include "catalog/categories.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace korvel::catalog {

namespace {

// A tag that holds more than half of a description this large sorts nothing.
constexpr size_t kDominantTagMinOperations = 100;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool IsParameter(std::string_view segment) {
  return segment.starts_with('{') && segment.ends_with('}');
}

// v1, v2beta1, V3, 1.0, 2010-04-01.
bool IsVersion(std::string_view segment) {
  if (segment.size() >= 2 && (segment[0] == 'v' || segment[0] == 'V') && IsDigit(segment[1])) {
    return true;
  }
  bool has_digit = std::any_of(segment.begin(), segment.end(), IsDigit);
  return has_digit && std::all_of(segment.begin(), segment.end(), [](char c) {
           return IsDigit(c) || c == '.' || c == '-' || c == '_';
         });
}

std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

size_t LiteralCount(const std::vector<std::string_view>& segments) {
  return std::count_if(segments.begin(), segments.end(),
                       [](std::string_view s) { return !IsParameter(s); });
}

}  // namespace

bool NeedsPathCategories(const std::vector<specloader::ToolSpec>& specs) {
  std::map<std::string_view, size_t> sizes;
  for (const specloader::ToolSpec& spec : specs) {
    for (const std::string& tag : spec.tags) ++sizes[tag];
  }
  if (sizes.empty()) return !specs.empty();
  if (specs.size() <= kDominantTagMinOperations) return false;
  return std::any_of(sizes.begin(), sizes.end(),
                     [&](const auto& entry) { return entry.second * 2 > specs.size(); });
}

size_t CommonPathPrefix(const std::vector<specloader::ToolSpec>& specs) {
  if (specs.size() < 2) return 0;
  std::vector<std::string_view> common = Segments(specs.front().path);
  size_t fewest_literals = LiteralCount(common);
  for (const specloader::ToolSpec& spec : specs) {
    std::vector<std::string_view> segments = Segments(spec.path);
    fewest_literals = std::min(fewest_literals, LiteralCount(segments));
    size_t same = 0;
    while (same < common.size() && same < segments.size() && common[same] == segments[same] &&
           !IsParameter(segments[same])) {
      ++same;
    }
    common.resize(same);
  }
  // Every path keeps at least one literal segment of its own to name it.
  return std::min(common.size(), fewest_literals == 0 ? 0 : fewest_literals - 1);
}

std::string PathCategory(std::string_view path, size_t common_prefix) {
  std::vector<std::string_view> segments = Segments(path);
  for (size_t i = common_prefix; i < segments.size(); ++i) {
    if (!IsParameter(segments[i]) && !IsVersion(segments[i])) return std::string(segments[i]);
  }
  return "other";
}

void DerivePathCategories(std::vector<specloader::ToolSpec>& specs) {
  if (!NeedsPathCategories(specs)) return;
  size_t prefix = CommonPathPrefix(specs);
  for (specloader::ToolSpec& spec : specs) spec.tags = {PathCategory(spec.path, prefix)};
}

}  // namespace korvel::catalog
