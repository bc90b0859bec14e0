#include "results/shorten.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

namespace korvel::results {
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

// Where a measure cut: for a list, the items it keeps; for a string, the
// end of the content it keeps. Values not in it are whole.
using Keeps = std::unordered_map<uint32_t, uint32_t>;

// A size no value that fits can have.
constexpr uint64_t kTooBig = std::numeric_limits<uint64_t>::max() / 4;

uint64_t Less(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// Measures the value with lists capped at `cap` bytes (the leading items
// that fit, at least one) and strings cut to max(cap, kMinStringBytes)
// bytes of content, and records the cuts in keeps when it is not null.
// Returns kTooBig as soon as the value is sure to be over budget. It walks
// top-down and stops measuring a value once that value cannot be kept
// (an item over its list's cap, anything over the room left), so it visits
// about as many values as fit the budget, however large the text is.
class Measure {
 public:
  Measure(const Outline& o, uint64_t cap, Keeps* keeps) : o_(o), cap_(cap), keeps_(keeps) {}

  uint64_t Of(uint64_t budget) {
    char kind = o_.kind(0);
    if (kind != '{' && kind != '[') {
      uint64_t size = Scalar(0);
      return size > budget ? kTooBig : size;
    }
    open_.push_back({0, 1, 0, 0, budget, kind == '[', false});
    for (;;) {
      Frame& f = open_.back();
      if (f.stopped || f.next >= o_.node(f.node).after) {
        uint64_t size = f.content >= kTooBig ? kTooBig : f.content + 2;
        if (f.list && f.stopped && keeps_ && size < kTooBig) (*keeps_)[f.node] = f.kept;
        const uint32_t measured = f.node;
        open_.pop_back();
        if (open_.empty()) return size;
        Add(open_.back(), size, measured);
        continue;
      }
      uint32_t c = f.next;
      f.next = o_.node(c).after;
      char ck = o_.kind(c);
      if (ck == '{' || ck == '[') {
        uint64_t limit = ChildLimit(f, c);
        open_.push_back({c, c + 1, 0, 0, limit, ck == '[', false});
        continue;
      }
      Add(f, Scalar(c), c);
    }
  }

 private:
  struct Frame {
    uint32_t node, next;
    uint64_t content;  // bytes kept inside the brackets so far
    uint32_t kept;     // children kept
    uint64_t limit;    // the most this value may take and still be kept
    bool list;
    bool stopped;  // no more children are looked at
  };

  uint64_t NameSize(uint32_t c) const { return o_.node(c).begin - o_.node(c).key_begin; }

  // The most child c of f may take and still be kept.
  uint64_t ChildLimit(const Frame& f, uint32_t c) const {
    uint64_t room = Less(f.limit, f.content + 2);
    if (!f.list) return Less(room, (f.kept ? 1 : 0) + NameSize(c));
    if (f.kept == 0) return room;  // a first item is kept whatever the cap
    return std::min(Less(room, 1), Less(cap_, f.content + 1));
  }

  // Counts child c, of the size given, into f.
  void Add(Frame& f, uint64_t size, uint32_t c) {
    if (f.list) {
      uint64_t add = size >= kTooBig ? kTooBig : size + (f.kept ? 1 : 0);
      if (f.kept > 0 &&
          (add >= kTooBig || f.content + add > cap_ || f.content + add + 2 > f.limit)) {
        f.stopped = true;
        return;
      }
      f.content = add >= kTooBig ? kTooBig : f.content + add;
    } else {
      f.content = size >= kTooBig ? kTooBig : f.content + (f.kept ? 1 : 0) + NameSize(c) + size;
    }
    ++f.kept;
    if (f.content >= kTooBig || f.content + 2 > f.limit) {
      f.content = kTooBig;
      f.stopped = true;
    }
  }

  uint64_t Scalar(uint32_t i) {
    const OutlineNode& n = o_.node(i);
    uint64_t size = n.end - n.begin;
    const uint64_t limit = std::max<uint64_t>(cap_, kMinStringBytes);
    if (o_.kind(i) != '"' || size - 2 <= limit) return size;
    size_t cut = StringCut(o_.text(), n.begin + 1, n.end - 1, limit);
    if (keeps_) (*keeps_)[i] = static_cast<uint32_t>(cut);
    return cut - n.begin + 1 + kEllipsis.size();
  }

  const Outline& o_;
  const uint64_t cap_;
  Keeps* keeps_;
  std::vector<Frame> open_;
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

// Writes the value with the cuts that a measure recorded.
std::string Render(const Outline& o, const Keeps& keeps, size_t reserve, Cuts& cuts) {
  struct Frame {
    uint32_t node, next, left;
  };
  std::string_view s = o.text();
  std::string out;
  out.reserve(reserve);
  std::vector<Frame> open;
  auto keep = [&](uint32_t i) {
    auto it = keeps.find(i);
    return it == keeps.end() ? kWhole : it->second;
  };
  auto emit = [&](uint32_t i) {
    const OutlineNode& n = o.node(i);
    char kind = o.kind(i);
    if (kind == '{' || kind == '[') {
      out += kind;
      uint32_t items = kind == '[' ? keep(i) : kWhole;
      if (items != kWhole) cuts.lists.push_back(i);
      open.push_back({i, i + 1, items});
    } else if (kind == '"' && keep(i) != kWhole) {
      ++cuts.strings;
      out.append(s.substr(n.begin, keep(i) - n.begin));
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
  if (Measure(o, 0, nullptr).Of(max_bytes) > max_bytes) {
    // Only containers can be this large at the smallest cap (a number of
    // thousands of digits aside, which says nothing worth keeping).
    char kind = o.kind(0);
    r.text = kind == '{' || kind == '[' ? Prefix(o, max_bytes) : "null";
    r.prefix_only = true;
    return r;
  }
  // The largest cap that fits: the size grows with the cap, and no list or
  // string larger than max_bytes can be kept whole, so larger caps change
  // nothing.
  uint64_t lo = 0, hi = std::min<uint64_t>(o.text().size(), max_bytes);
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo + 1) / 2;
    if (Measure(o, mid, nullptr).Of(max_bytes) <= max_bytes) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  Keeps keeps;
  Measure(o, lo, &keeps).Of(max_bytes);
  Cuts cuts;
  r.text = Render(o, keeps, max_bytes, cuts);
  r.strings_cut = cuts.strings;
  if (!cuts.lists.empty()) r.other_lists_cut = cuts.lists.size() - 1;
  // Report the list that kept the smallest share of its items.
  double worst = 2;
  for (uint32_t i : cuts.lists) {
    size_t total = ItemCount(o, i);
    double share = static_cast<double>(keeps.at(i)) / static_cast<double>(total);
    if (share < worst) {
      worst = share;
      r.list_cut = true;
      r.list_path = PathOf(o, i);
      r.shown_items = keeps.at(i);
      r.total_items = total;
    }
  }
  return r;
}

}  // namespace korvel::results
