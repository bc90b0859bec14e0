/*
 * Sets each operation's categories from its tags or its path, as the chosen source says.
 * CommonPathPrefix counts the leading literal segments that every path shares. PathCategory takes
 * the first segment after them that is neither a parameter nor a version. AssignCategories applies
 * this to every operation, or in kAuto only to the operations of the tag that DominantTag finds,
 * through SplitTag.
 */
#include "catalog/categories.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "util/text.h"

namespace korvel::catalog {

namespace {

// A tag that holds more than half of a description of over this many
// operations sorts nothing.
constexpr size_t kDominantTagMinOperations = 100;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool IsParameter(std::string_view segment) {
  return segment.starts_with('{') && segment.ends_with('}');
}

// v1, v2beta1, V3, 1.0, 2010-04-01.
bool IsVersion(std::string_view segment) {
  // v1, V3 and v2beta1 are versions by their first two characters. 1.0 and 2010-04-01 are versions
  // because they hold a digit and nothing but digits, ".", "-" and "_". "version2" is no version.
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

// Replaces the tag dominant of every spec that carries it by the spec's
// path category, spelled as a tag of the description that differs from it
// only in letter case.
void SplitTag(std::vector<specloader::ToolSpec>& specs, const std::string& dominant) {
  // Each tag under its lower-cased spelling, the first spelling met winning.
  std::map<std::string, std::string> spellings;
  for (const specloader::ToolSpec& spec : specs) {
    for (const std::string& tag : spec.tags) spellings.emplace(text::ToLower(tag), tag);
  }
  // The prefix is taken over all operations, not only those of the dominant tag, so the categories
  // match the ones kPaths would give.
  size_t prefix = CommonPathPrefix(specs);
  for (specloader::ToolSpec& spec : specs) {
    auto it = std::find(spec.tags.begin(), spec.tags.end(), dominant);
    if (it == spec.tags.end()) continue;
    std::string category = PathCategory(spec.path, prefix);
    if (auto known = spellings.find(text::ToLower(category)); known != spellings.end()) {
      category = known->second;
    }
    // The tag is left as it is when the path's category is the dominant tag itself. Otherwise it
    // is replaced in its place, or dropped when the operation already carries that category.
    if (category == dominant) continue;
    if (std::find(spec.tags.begin(), spec.tags.end(), category) == spec.tags.end()) {
      *it = std::move(category);
    } else {
      spec.tags.erase(it);  // the operation is in that category already
    }
  }
}

}  // namespace

std::optional<std::string> DominantTag(const std::vector<specloader::ToolSpec>& specs) {
  if (specs.size() <= kDominantTagMinOperations) return std::nullopt;
  std::map<std::string_view, size_t> sizes;
  for (const specloader::ToolSpec& spec : specs) {
    for (const std::string& tag : spec.tags) ++sizes[tag];
  }
  for (const auto& [tag, size] : sizes) {
    if (size * 2 > specs.size()) return std::string(tag);
  }
  return std::nullopt;
}

size_t CommonPathPrefix(const std::vector<specloader::ToolSpec>& specs) {
  if (specs.size() < 2) return 0;
  std::vector<std::string_view> common = Segments(specs.front().path);
  // With /v1/customers and /v1/customers/{id}, both v1 and customers are shared, but the fewest
  // literals are 2. The prefix is therefore capped at 1 and both paths fall in "customers"; a path
  // with no literal segment makes the prefix 0.
  size_t fewest_literals = LiteralCount(common);
  for (const specloader::ToolSpec& spec : specs) {
    std::vector<std::string_view> segments = Segments(spec.path);
    fewest_literals = std::min(fewest_literals, LiteralCount(segments));
    size_t same = 0;
    // Stops at the first difference or parameter, so /v1/{id}/x and /v1/{id}/x share only v1.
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
  // The prefix counts only literal segments that lead every path, so skipping that many segments
  // here skips exactly those.
  for (size_t i = common_prefix; i < segments.size(); ++i) {
    if (!IsParameter(segments[i]) && !IsVersion(segments[i])) return std::string(segments[i]);
  }
  return "other";
}

void AssignCategories(std::vector<specloader::ToolSpec>& specs, CategorySource source) {
  if (source == CategorySource::kTags) return;
  bool tagged = std::any_of(specs.begin(), specs.end(),
                            [](const specloader::ToolSpec& spec) { return !spec.tags.empty(); });
  // An explicit kPaths, or kAuto on a description with no tag at all, gives each operation exactly
  // one tag: its path category.
  if (source == CategorySource::kPaths || !tagged) {
    size_t prefix = CommonPathPrefix(specs);
    for (specloader::ToolSpec& spec : specs) spec.tags = {PathCategory(spec.path, prefix)};
    return;
  }
  if (std::optional<std::string> dominant = DominantTag(specs)) SplitTag(specs, *dominant);
}

}  // namespace korvel::catalog
