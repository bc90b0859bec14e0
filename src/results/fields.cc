#include "results/fields.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace korvel::results {
namespace {

// Lists nested deeper than this in a selection are kept whole.
constexpr int kMaxListDepth = 64;

// A path still being followed: its segments and how many are behind it.
struct Step {
  size_t path;
  size_t at;
};

class Selector {
 public:
  Selector(const Outline& o, std::vector<std::vector<std::string>> paths)
      : o_(o), paths_(std::move(paths)), matched_(paths_.size(), false) {}

  std::string Select(uint32_t i, const std::vector<Step>& steps, int depth = 0) {
    char kind = o_.kind(i);
    if (kind == '{') return SelectObject(i, steps, depth);
    if (kind != '[' || depth >= kMaxListDepth) return std::string(o_.Span(i));
    std::string out = "[";
    for (uint32_t c = i + 1; c < o_.node(i).after; c = o_.node(c).after) {
      if (out.size() > 1) out += ',';
      out += Select(c, steps, depth + 1);
    }
    return out + "]";
  }

  bool matched(size_t path) const { return matched_[path]; }

 private:
  std::string SelectObject(uint32_t i, const std::vector<Step>& steps, int depth) {
    std::string out = "{";
    for (uint32_t c = i + 1; c < o_.node(i).after; c = o_.node(c).after) {
      std::string name = o_.Name(c);
      std::vector<Step> deeper;
      bool whole = false;
      for (const Step& s : steps) {
        const std::vector<std::string>& segments = paths_[s.path];
        if (segments[s.at] != name) continue;
        if (s.at + 1 == segments.size()) {
          matched_[s.path] = true;
          whole = true;
        } else {
          deeper.push_back({s.path, s.at + 1});
        }
      }
      std::string member;
      if (whole) {
        member = o_.MemberSpan(c);
      } else if (!deeper.empty() && (o_.kind(c) == '{' || o_.kind(c) == '[')) {
        std::string inner = Select(c, deeper, depth);
        // An object that kept nothing is left out; a list keeps its items'
        // places.
        if (inner == "{}") continue;
        const OutlineNode& n = o_.node(c);
        member = std::string(o_.text().substr(n.key_begin, n.begin - n.key_begin)) + inner;
      } else {
        continue;
      }
      if (out.size() > 1) out += ',';
      out += member;
    }
    return out + "}";
  }

  const Outline& o_;
  std::vector<std::vector<std::string>> paths_;
  std::vector<bool> matched_;
};

std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    out.push_back(path.substr(start, dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

// The member of the top-level object that wraps its list of results: its
// one list member named items, data, results, values, records or entries.
std::optional<uint32_t> WrappedList(const Outline& o) {
  static constexpr std::array<std::string_view, 6> kWrappers = {"items",  "data",    "results",
                                                                "values", "records", "entries"};
  std::optional<uint32_t> found;
  for (uint32_t c : o.Children(0)) {
    if (o.kind(c) != '[' || std::ranges::find(kWrappers, o.Name(c)) == kWrappers.end()) continue;
    if (found) return std::nullopt;
    found = c;
  }
  return found;
}

}  // namespace

SelectedFields SelectFields(const Outline& o, const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> segments;
  for (const std::string& p : paths) segments.push_back(Segments(p));
  std::optional<uint32_t> wrapped;
  if (o.kind(0) == '{') wrapped = WrappedList(o);
  if (wrapped) {
    // A path that names none of the wrapper's own members is about the
    // list's items.
    std::string list_name = o.Name(*wrapped);
    for (auto& s : segments) {
      if (!o.Member(0, s[0])) s.insert(s.begin(), list_name);
    }
  }
  std::vector<Step> steps;
  for (size_t k = 0; k < segments.size(); ++k) steps.push_back({k, 0});
  Selector selector(o, std::move(segments));
  SelectedFields r;
  r.text = selector.Select(0, steps);
  for (size_t k = 0; k < paths.size(); ++k) {
    if (!selector.matched(k)) r.unmatched.push_back(paths[k]);
  }
  return r;
}

}  // namespace korvel::results
