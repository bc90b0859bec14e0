#include "metatools/simple_pattern.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <utility>

#include "util/utf8.h"

namespace korvel::metatools {

namespace {

using Range = std::pair<char32_t, char32_t>;

constexpr size_t kUnbounded = SIZE_MAX;
// Larger repetition counts, and deeper groups, are outside what is read:
// patterns that use them are not simple, and matching them could search
// for long.
constexpr size_t kMaxCount = 1000;
constexpr int kMaxNesting = 32;
// Matching gives up after this many steps, or this deep a search: a
// pattern such as (a*)*b takes exponential time on a text that nearly
// matches, and each matched character is a level of the search.
constexpr size_t kMaxSteps = 20000;
constexpr size_t kMaxSearchDepth = 2000;
// No sample is longer than this many code points.
constexpr size_t kMaxSampleLength = 256;

const std::vector<Range> kDigits = {{'0', '9'}};
const std::vector<Range> kWordCharacters = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
const std::vector<Range> kWhiteSpace = {
    {'\t', '\r'},     {' ', ' '},       {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
const std::vector<Range> kLineTerminators = {{'\n', '\n'}, {'\r', '\r'}, {0x2028, 0x2029}};

// What a class gives in a sample, in this order of preference.
constexpr std::u32string_view kPreferred = U"a0A_-. ";

}  // namespace

struct SimplePattern::Term {
  enum class Kind { kSet, kGroup, kStart, kEnd };
  Kind kind = Kind::kSet;
  std::vector<Range> ranges;  // kSet: the code points listed
  bool negated = false;       // kSet: it matches the code points not listed
  Alternatives group;         // kGroup
  size_t min = 1;
  size_t max = 1;  // kUnbounded: no limit

  bool Contains(char32_t c) const {
    bool listed = false;
    for (const auto& [lo, hi] : ranges) listed = listed || (c >= lo && c <= hi);
    return listed != negated;
  }
};

SimplePattern::SimplePattern(Alternatives root) : root_(std::move(root)) {}
SimplePattern::SimplePattern(SimplePattern&&) noexcept = default;
SimplePattern& SimplePattern::operator=(SimplePattern&&) noexcept = default;
SimplePattern::~SimplePattern() = default;

namespace {

using Term = SimplePattern::Term;
using Sequence = SimplePattern::Sequence;
using Alternatives = SimplePattern::Alternatives;

Term Set(std::vector<Range> ranges, bool negated = false) {
  Term t;
  t.ranges = std::move(ranges);
  t.negated = negated;
  return t;
}

Term Literal(char32_t c) { return Set({{c, c}}); }

std::optional<std::u32string> Decode(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    i += utf8::Decode(s, i, &r);
    if (r == utf8::kInvalid) return std::nullopt;
    out.push_back(r);
  }
  return out;
}

int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Reads a pattern by recursive descent, one code point at a time.
class Reader {
 public:
  explicit Reader(std::u32string text) : text_(std::move(text)) {}

  std::optional<Alternatives> All() {
    std::optional<Alternatives> alts = ReadAlternatives(0);
    if (!alts || !AtEnd()) return std::nullopt;
    return alts;
  }

 private:
  bool AtEnd() const { return pos_ == text_.size(); }
  bool Take(char32_t c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  std::optional<Alternatives> ReadAlternatives(int depth) {
    Alternatives alts;
    do {
      std::optional<Sequence> seq = ReadSequence(depth);
      if (!seq) return std::nullopt;
      alts.push_back(std::move(*seq));
    } while (Take('|'));
    return alts;
  }

  std::optional<Sequence> ReadSequence(int depth) {
    Sequence seq;
    while (!AtEnd() && text_[pos_] != '|' && text_[pos_] != ')') {
      std::optional<Term> term = ReadAtom(depth);
      if (!term || !ReadQuantifier(*term)) return std::nullopt;
      seq.push_back(std::move(*term));
    }
    return seq;
  }

  std::optional<Term> ReadAtom(int depth) {
    char32_t c = text_[pos_++];
    switch (c) {
      case '^':
      case '$': {
        Term t;
        t.kind = c == '^' ? Term::Kind::kStart : Term::Kind::kEnd;
        return t;
      }
      case '.':
        return Set(kLineTerminators, true);
      case '(':
        return ReadGroup(depth);
      case '[':
        return ReadClass();
      case '\\':
        return ReadEscape(false);
      case '*':
      case '+':
      case '?':
      case '{':
        return std::nullopt;
      default:
        return Literal(c);
    }
  }

  std::optional<Term> ReadGroup(int depth) {
    if (depth >= kMaxNesting) return std::nullopt;
    if (Take('?') && !Take(':')) return std::nullopt;  // lookarounds, named groups
    std::optional<Alternatives> alts = ReadAlternatives(depth + 1);
    if (!alts || !Take(')')) return std::nullopt;
    Term t;
    t.kind = Term::Kind::kGroup;
    t.group = std::move(*alts);
    return t;
  }

  // A decimal count up to kMaxCount, or nullopt.
  std::optional<size_t> ReadCount() {
    size_t n = 0;
    size_t start = pos_;
    while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      n = n * 10 + (text_[pos_++] - '0');
      if (n > kMaxCount) return std::nullopt;
    }
    if (pos_ == start) return std::nullopt;
    return n;
  }

  bool ReadBraces(Term& t) {
    std::optional<size_t> min = ReadCount();
    if (!min) return false;
    t.min = t.max = *min;
    if (Take(',')) {
      t.max = kUnbounded;
      if (!AtEnd() && text_[pos_] != '}') {
        std::optional<size_t> max = ReadCount();
        if (!max || *max < *min) return false;
        t.max = *max;
      }
    }
    return Take('}');
  }

  // Reads the quantifier after t, if there is one; false when it is
  // malformed or follows an anchor.
  bool ReadQuantifier(Term& t) {
    if (AtEnd()) return true;
    char32_t c = text_[pos_];
    if (c != '*' && c != '+' && c != '?' && c != '{') return true;
    if (t.kind == Term::Kind::kStart || t.kind == Term::Kind::kEnd) return false;
    ++pos_;
    if (c == '{') {
      if (!ReadBraces(t)) return false;
    } else {
      t.min = c == '+' ? 1 : 0;
      t.max = c == '?' ? 1 : kUnbounded;
    }
    Take('?');  // a lazy quantifier matches the same texts
    return true;
  }

  std::optional<char32_t> ReadHex(int digits) {
    char32_t value = 0;
    for (int i = 0; i < digits; ++i) {
      int d = AtEnd() ? -1 : HexDigit(text_[pos_]);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(d);
      ++pos_;
    }
    return value;
  }

  // The escape after a backslash, as a set. In a class \b is a backspace;
  // outside one it is a word boundary, which is not read.
  std::optional<Term> ReadEscape(bool in_class) {
    if (AtEnd()) return std::nullopt;
    char32_t c = text_[pos_++];
    switch (c) {
      case 'd':
      case 'D':
        return Set(kDigits, c == 'D');
      case 'w':
      case 'W':
        return Set(kWordCharacters, c == 'W');
      case 's':
      case 'S':
        return Set(kWhiteSpace, c == 'S');
      case 'n':
        return Literal('\n');
      case 'r':
        return Literal('\r');
      case 't':
        return Literal('\t');
      case 'f':
        return Literal('\f');
      case 'v':
        return Literal('\v');
      case 'b':
        if (in_class) return Literal('\b');
        return std::nullopt;
      case '0':
        if (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') return std::nullopt;
        return Literal(0);
      case 'x':
      case 'u': {
        std::optional<char32_t> value = ReadHex(c == 'x' ? 2 : 4);
        if (!value) return std::nullopt;
        return Literal(*value);
      }
      default:
        // Other letters and digits are classes, references or other escapes
        // outside the subset; punctuation stands for itself.
        if (c < 0x80 && (std::isalnum(static_cast<int>(c)) != 0)) return std::nullopt;
        return Literal(c);
    }
  }

  // One member of a bracket class, as a set: a code point, or a class
  // escape such as \d.
  std::optional<Term> ReadClassAtom() {
    if (AtEnd()) return std::nullopt;
    char32_t c = text_[pos_++];
    if (c != '\\') return Literal(c);
    return ReadEscape(true);
  }

  static bool IsSingle(const Term& t) {
    return !t.negated && t.ranges.size() == 1 && t.ranges[0].first == t.ranges[0].second;
  }

  std::optional<Term> ReadClass() {
    Term set;
    set.negated = Take('^');
    while (!Take(']')) {
      std::optional<Term> lo = ReadClassAtom();
      if (!lo || lo->negated) return std::nullopt;  // \D, \W, \S inside a class
      bool range =
          IsSingle(*lo) && pos_ + 1 < text_.size() && text_[pos_] == '-' && text_[pos_ + 1] != ']';
      if (!range) {
        set.ranges.insert(set.ranges.end(), lo->ranges.begin(), lo->ranges.end());
        continue;
      }
      ++pos_;
      std::optional<Term> hi = ReadClassAtom();
      if (!hi || !IsSingle(*hi) || hi->ranges[0].first < lo->ranges[0].first) return std::nullopt;
      set.ranges.emplace_back(lo->ranges[0].first, hi->ranges[0].first);
    }
    return set;
  }

  std::u32string text_;
  size_t pos_ = 0;
};

// A backtracking search for a match of the expression in a text. Greedy and
// lazy repetitions match the same texts, so every repetition is tried
// greedily.
class Matcher {
 public:
  explicit Matcher(std::u32string_view text) : text_(text) {}

  bool Search(const Alternatives& root) {
    for (size_t start = 0; start <= text_.size(); ++start) {
      if (Alternative(root, start, [](size_t) { return true; })) return true;
      if (gave_up_) return false;
    }
    return false;
  }

 private:
  using Next = std::function<bool(size_t)>;

  // Counts a step and a level of the search; false once either runs out.
  bool Enter() {
    if (++steps_ > kMaxSteps || depth_ >= kMaxSearchDepth) gave_up_ = true;
    return !gave_up_;
  }

  bool Alternative(const Alternatives& alts, size_t pos, const Next& next) {
    for (const Sequence& seq : alts) {
      if (InSequence(seq, 0, pos, next)) return true;
    }
    return false;
  }

  bool InSequence(const Sequence& seq, size_t i, size_t pos, const Next& next) {
    if (!Enter()) return false;
    if (i == seq.size()) return next(pos);
    ++depth_;
    bool found =
        Repeated(seq[i], 0, pos, [&](size_t p) { return InSequence(seq, i + 1, p, next); });
    --depth_;
    return found;
  }

  // Matches t at pos, count copies of it having matched already.
  bool Repeated(const Term& t, size_t count, size_t pos, const Next& next) {
    if (!Enter()) return false;
    if (t.kind == Term::Kind::kStart) return pos == 0 && next(pos);
    if (t.kind == Term::Kind::kEnd) return pos == text_.size() && next(pos);
    ++depth_;
    // One more copy first; past the minimum a copy must not be empty, or
    // an empty group could repeat forever.
    bool found = count < t.max && Once(t, pos, [&](size_t p) {
                   return (p != pos || count < t.min) && Repeated(t, count + 1, p, next);
                 });
    --depth_;
    return found || (count >= t.min && next(pos));
  }

  bool Once(const Term& t, size_t pos, const Next& next) {
    if (t.kind == Term::Kind::kGroup) return Alternative(t.group, pos, next);
    return pos < text_.size() && t.Contains(text_[pos]) && next(pos + 1);
  }

  std::u32string_view text_;
  size_t steps_ = 0;
  size_t depth_ = 0;
  bool gave_up_ = false;
};

// The code point a set gives in a sample, or nullopt when it allows none.
std::optional<char32_t> Pick(const Term& set) {
  for (char32_t c : kPreferred) {
    if (set.Contains(c)) return c;
  }
  if (!set.negated) {
    if (set.ranges.empty()) return std::nullopt;
    return set.ranges.front().first;
  }
  for (char32_t c = '!'; c <= '~'; ++c) {
    if (set.Contains(c)) return c;
  }
  return std::nullopt;
}

// Writes a text the expression matches. Shortest takes each repetition's
// minimum; otherwise an optional-or-more repetition (*) is taken once.
// stretch is how many more code points are wanted: repetitions that may
// repeat more do so until it is used up.
class Writer {
 public:
  Writer(bool shortest, size_t stretch) : shortest_(shortest), stretch_(stretch) {}

  bool Alternative(const Alternatives& alts) {
    if (alts.empty()) return true;
    for (const Term& t : alts.front()) {
      if (!Repeated(t)) return false;
    }
    return true;
  }

  std::u32string& text() { return out_; }

 private:
  bool Repeated(const Term& t) {
    if (t.kind == Term::Kind::kStart || t.kind == Term::Kind::kEnd) return true;
    size_t copies = t.min;
    if (!shortest_ && t.min == 0 && t.max == kUnbounded) copies = 1;
    for (size_t i = 0; i < copies; ++i) {
      if (!Once(t)) return false;
    }
    while (stretch_ > 0 && copies < t.max) {
      size_t before = out_.size();
      if (!Once(t)) return false;
      ++copies;
      size_t added = out_.size() - before;
      if (added == 0) break;
      stretch_ -= std::min(stretch_, added);
    }
    return out_.size() <= kMaxSampleLength;
  }

  bool Once(const Term& t) {
    if (out_.size() > kMaxSampleLength) return false;
    if (t.kind == Term::Kind::kGroup) return Alternative(t.group);
    std::optional<char32_t> c = Pick(t);
    if (!c) return false;
    out_.push_back(*c);
    return true;
  }

  bool shortest_;
  size_t stretch_;
  std::u32string out_;
};

}  // namespace

std::optional<SimplePattern> SimplePattern::Parse(std::string_view pattern) {
  std::optional<std::u32string> text = Decode(pattern);
  if (!text) return std::nullopt;
  std::optional<Alternatives> root = Reader(std::move(*text)).All();
  if (!root) return std::nullopt;
  return SimplePattern(std::move(*root));
}

bool SimplePattern::Matches(std::string_view text) const {
  std::optional<std::u32string> decoded = Decode(text);
  return decoded && Matcher(*decoded).Search(root_);
}

std::optional<std::string> SimplePattern::Sample(size_t min_length, size_t max_length) const {
  auto written = [&](bool shortest, size_t stretch) -> std::optional<std::u32string> {
    Writer writer(shortest, stretch);
    if (!writer.Alternative(root_)) return std::nullopt;
    return std::move(writer.text());
  };
  std::optional<std::u32string> text = written(false, 0);
  if (text && text->size() > max_length) text = written(true, 0);
  if (text && text->size() < min_length) text = written(false, min_length - text->size());
  if (!text || text->size() < min_length || text->size() > max_length) return std::nullopt;
  if (!Matcher(*text).Search(root_)) return std::nullopt;
  std::string out;
  for (char32_t c : *text) utf8::Append(out, c);
  return out;
}

}  // namespace korvel::metatools
