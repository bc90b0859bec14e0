#include "results/fields.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace korvel::results {
namespace {

// Lists nested deeper than this in a selection are kept whole.
constexpr int kMaxListDepth = 64;

// How many values are selected between two looks at the call's context.
constexpr uint32_t kCheckEvery = 4096;

// A path still being followed: its segments and how many are behind it.
struct Step {
  size_t path;
  size_t at;
};

class Selector {
 public:
  Selector(const Outline& o, std::vector<std::vector<std::string>> paths, const Context* ctx)
      : o_(o), paths_(std::move(paths)), matched_(paths_.size(), false), ctx_(ctx) {}

  // steps must be in the order of the segment each is at (Sort).
  std::string Select(uint32_t i, const std::vector<Step>& steps, int depth = 0) {
    if (Stopped()) return "";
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

  void Sort(std::vector<Step>& steps) const {
    std::sort(steps.begin(), steps.end(),
              [this](const Step& a, const Step& b) { return Segment(a) < Segment(b); });
  }

  bool matched(size_t path) const { return matched_[path]; }
  bool stopped() const { return stopped_; }

 private:
  const std::string& Segment(const Step& s) const { return paths_[s.path][s.at]; }

  // Whether the context was cancelled, looked at every kCheckEvery values.
  bool Stopped() {
    if (stopped_ || ctx_ == nullptr || ++visited_ % kCheckEvery != 0) return stopped_;
    stopped_ = ctx_->cancelled();
    return stopped_;
  }

  // The steps at the segment name, found by halving: every item of a long
  // list is looked up against the same steps.
  std::pair<size_t, size_t> At(const std::vector<Step>& steps, const std::string& name) const {
    auto lo = std::partition_point(steps.begin(), steps.end(),
                                   [&](const Step& s) { return Segment(s) < name; });
    auto hi =
        std::partition_point(lo, steps.end(), [&](const Step& s) { return Segment(s) == name; });
    return {lo - steps.begin(), hi - steps.begin()};
  }

  std::string SelectObject(uint32_t i, const std::vector<Step>& steps, int depth) {
    std::string out = "{";
    for (uint32_t c = i + 1; c < o_.node(i).after; c = o_.node(c).after) {
      std::string name = o_.Name(c);
      auto [lo, hi] = At(steps, name);
      if (lo == hi) continue;
      std::vector<Step> deeper;
      bool whole = false;
      for (size_t k = lo; k < hi; ++k) {
        const Step& s = steps[k];
        if (s.at + 1 == paths_[s.path].size()) {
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
        Sort(deeper);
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
  const Context* ctx_;
  uint32_t visited_ = 0;
  bool stopped_ = false;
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

std::string FieldsRefusal(const std::vector<std::string>& paths) {
  constexpr std::string_view kAdvice =
      " a call takes; ask for fewer, or for the object that holds the ones you need.";
  if (paths.size() > kMaxFieldPaths) {
    return "fields names " + std::to_string(paths.size()) + " paths, more than the " +
           std::to_string(kMaxFieldPaths) + std::string(kAdvice);
  }
  size_t bytes = 0;
  for (const std::string& p : paths) bytes += p.size();
  if (bytes > kMaxFieldBytes) {
    return "fields takes " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(kMaxFieldBytes) + std::string(kAdvice);
  }
  return "";
}

SelectedFields SelectFields(const Outline& o, const std::vector<std::string>& paths,
                            const Context* ctx) {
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
  Selector selector(o, std::move(segments), ctx);
  selector.Sort(steps);
  SelectedFields r;
  r.text = selector.Select(0, steps);
  r.stopped = selector.stopped();
  for (size_t k = 0; k < paths.size(); ++k) {
    if (!selector.matched(k)) r.unmatched.push_back(paths[k]);
  }
  return r;
}

}  // namespace korvel::results
