#include "dispatcher/shorten.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace korvel::dispatcher {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
// A string is never cut shorter than this many bytes of its content.
constexpr size_t kMinStringBytes = 32;
constexpr uint32_t kWhole = std::numeric_limits<uint32_t>::max();

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool IsHighSurrogateEscape(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
  char c = static_cast<char>(s[i + 2] | 0x20);
  char d = static_cast<char>(s[i + 3] | 0x20);
  return c == 'd' && d >= '8' && d <= 'b';
}

// The end of the longest beginning of a string's content [from, to) that is
// at most limit bytes and ends neither inside an escape (a surrogate pair
// counts as one) nor inside a UTF-8 sequence.
size_t StringCut(std::string_view s, size_t from, size_t to, size_t limit) {
  size_t i = from;
  const size_t stop = std::min(to, from + limit);
  while (i < stop) {
    size_t step = 1;
    if (s[i] == '\\') {
      step = s[i + 1] == 'u' ? 6 : 2;
      if (IsHighSurrogateEscape(s, i) && i + 12 <= to && s[i + 6] == '\\' && s[i + 7] == 'u') {
        step = 12;
      }
    } else {
      while (i + step < to && IsContinuation(s[i + step])) ++step;
    }
    if (i + step > stop) break;
    i += step;
  }
  return i;
}

// The sizes of every value with lists capped at `cap` bytes (leading items
// that fit, at least one) and strings cut to max(cap, kMinStringBytes)
// bytes of content. Linear in the number of nodes.
class CappedSizes {
 public:
  explicit CappedSizes(const Outline& o)
      : o_(o), size_(o.nodes().size()), keep_(o.nodes().size(), kWhole) {}

  uint64_t Measure(uint64_t cap) {
    const auto& nodes = o_.nodes();
    std::string_view s = o_.text();
    for (size_t k = nodes.size(); k-- > 0;) {
      const auto i = static_cast<uint32_t>(k);
      const OutlineNode& n = nodes[i];
      keep_[i] = kWhole;
      switch (o_.kind(i)) {
        case '"': {
          size_[i] = n.end - n.begin;
          const uint64_t limit = std::max<uint64_t>(cap, kMinStringBytes);
          if (n.end - n.begin - 2 > limit) {
            size_t cut = StringCut(s, n.begin + 1, n.end - 1, limit);
            keep_[i] = static_cast<uint32_t>(cut);
            size_[i] = cut - n.begin + 1 + kEllipsis.size();
          }
          break;
        }
        case '{': {
          uint64_t total = 2;
          for (uint32_t c = i + 1; c < n.after; c = nodes[c].after) {
            total += (c == i + 1 ? 0 : 1) + (nodes[c].begin - nodes[c].key_begin) + size_[c];
          }
          size_[i] = total;
          break;
        }
        case '[': {
          uint64_t content = 0;
          uint32_t kept = 0, items = 0;
          for (uint32_t c = i + 1; c < n.after; c = nodes[c].after, ++items) {
            if (kept < items) continue;
            uint64_t add = size_[c] + (kept > 0 ? 1 : 0);
            if (kept > 0 && content + add > cap) continue;
            content += add;
            ++kept;
          }
          size_[i] = content + 2;
          if (kept < items) keep_[i] = kept;
          break;
        }
        default:
          size_[i] = n.end - n.begin;
      }
    }
    return size_[0];
  }

  // For a list: the items kept, or kWhole. For a string: where its content
  // is cut, or kWhole.
  uint32_t keep(uint32_t i) const { return keep_[i]; }

 private:
  const Outline& o_;
  std::vector<uint64_t> size_;
  std::vector<uint32_t> keep_;
};

size_t ItemCount(const Outline& o, uint32_t i) {
  size_t count = 0;
  for (uint32_t c = i + 1; c < o.node(i).after; c = o.node(c).after) ++count;
  return count;
}

// The dotted path of node target: member names from the top, list levels
// left out.
std::string PathOf(const Outline& o, uint32_t target) {
  std::string path;
  uint32_t i = 0;
  while (i != target) {
    uint32_t c = i + 1;
    while (o.node(c).after <= target) c = o.node(c).after;
    if (o.kind(i) == '{') path += (path.empty() ? "" : ".") + o.Name(c);
    i = c;
  }
  return path;
}

// What Render cut: the lists and the number of strings.
struct Cuts {
  std::vector<uint32_t> lists;
  size_t strings = 0;
};

// Writes the value with the cuts that sizes recorded.
std::string Render(const Outline& o, const CappedSizes& sizes, size_t reserve, Cuts& cuts) {
  struct Frame {
    uint32_t node, next, left;
  };
  std::string_view s = o.text();
  std::string out;
  out.reserve(reserve);
  std::vector<Frame> open;
  auto emit = [&](uint32_t i) {
    const OutlineNode& n = o.node(i);
    char kind = o.kind(i);
    if (kind == '{' || kind == '[') {
      out += kind;
      uint32_t keep = kind == '[' ? sizes.keep(i) : kWhole;
      if (keep != kWhole) cuts.lists.push_back(i);
      open.push_back({i, i + 1, keep});
    } else if (kind == '"' && sizes.keep(i) != kWhole) {
      ++cuts.strings;
      out.append(s.substr(n.begin, sizes.keep(i) - n.begin));
      out += kEllipsis;
      out += '"';
    } else {
      out.append(o.Span(i));
    }
  };
  emit(0);
  while (!open.empty()) {
    Frame& f = open.back();
    const OutlineNode& parent = o.node(f.node);
    if (f.next >= parent.after || f.left == 0) {
      out += o.kind(f.node) == '{' ? '}' : ']';
      open.pop_back();
      continue;
    }
    uint32_t c = f.next;
    if (c != f.node + 1) out += ',';
    f.next = o.node(c).after;
    if (f.left != kWhole) --f.left;
    out.append(s.substr(o.node(c).key_begin, o.node(c).begin - o.node(c).key_begin));
    emit(c);  // may grow `open`: f is not used after this
  }
  return out;
}

// The beginning of the value: whole members and items in document order
// while they fit, every container left open closed.
std::string Prefix(const Outline& o, size_t max_bytes) {
  std::string_view s = o.text();
  std::string out;
  std::vector<uint32_t> open;  // containers entered
  std::vector<uint32_t> next;  // their next child
  out += s[0];
  open.push_back(0);
  next.push_back(1);
  bool full = false;
  while (!open.empty()) {
    uint32_t parent = open.back();
    uint32_t c = next.back();
    if (full || c >= o.node(parent).after) {
      out += o.kind(parent) == '{' ? '}' : ']';
      open.pop_back();
      next.pop_back();
      continue;
    }
    const OutlineNode& n = o.node(c);
    size_t comma = c == parent + 1 ? 0 : 1;
    size_t closers = open.size();
    std::string_view member = o.MemberSpan(c);
    next.back() = n.after;
    if (out.size() + comma + member.size() + closers <= max_bytes) {
      if (comma) out += ',';
      out.append(member);
      continue;
    }
    char kind = o.kind(c);
    size_t head = n.begin - n.key_begin + 1;
    if ((kind == '{' || kind == '[') && out.size() + comma + head + 1 + closers <= max_bytes) {
      if (comma) out += ',';
      out.append(s.substr(n.key_begin, head));
      open.push_back(c);
      next.push_back(c + 1);
      continue;
    }
    full = true;
  }
  return out;
}

}  // namespace

std::string_view CutUTF8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Back to the start of the sequence that the limit falls in, unless the
  // sequence ends exactly at the limit.
  size_t start = end;
  while (start > 0 && IsContinuation(text[start])) --start;
  return text.substr(0, start);
}

ShortenedJSON ShortenJSON(const Outline& o, size_t max_bytes) {
  ShortenedJSON r;
  CappedSizes sizes(o);
  const uint64_t full = o.text().size();
  if (sizes.Measure(0) > max_bytes) {
    // Only containers can be this large at the smallest cap (a number of
    // thousands of digits aside, which says nothing worth keeping).
    char kind = o.kind(0);
    r.text = kind == '{' || kind == '[' ? Prefix(o, max_bytes) : "null";
    r.prefix_only = true;
    return r;
  }
  // The largest cap that fits; the size grows with the cap.
  uint64_t lo = 0, hi = full;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo + 1) / 2;
    if (sizes.Measure(mid) <= max_bytes) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  sizes.Measure(lo);
  Cuts cuts;
  r.text = Render(o, sizes, max_bytes, cuts);
  r.strings_cut = cuts.strings;
  if (!cuts.lists.empty()) r.other_lists_cut = cuts.lists.size() - 1;
  // Report the list that kept the smallest share of its items.
  double worst = 2;
  for (uint32_t i : cuts.lists) {
    size_t total = ItemCount(o, i);
    double share = static_cast<double>(sizes.keep(i)) / static_cast<double>(total);
    if (share < worst) {
      worst = share;
      r.list_cut = true;
      r.list_path = PathOf(o, i);
      r.shown_items = sizes.keep(i);
      r.total_items = total;
    }
  }
  return r;
}

}  // namespace korvel::dispatcher
