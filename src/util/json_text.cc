#include "util/json_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "util/utf8.h"

namespace korvel::json {

namespace {

// Reads the four hex digits starting at s[i] into *out, e.g. "00e9" gives 0xE9. Returns false,
// leaving *out untouched, when fewer than four bytes remain or any byte is not a hex digit.
bool HexQuad(std::string_view s, size_t i, unsigned* out) {
  if (i + 4 > s.size()) return false;
  unsigned v = 0;
  for (size_t j = i; j < i + 4; ++j) {
    const char c = s[j];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  *out = v;
  return true;
}

// A single parse with the depth limit, accepting invalid UTF-8 inside strings. On failure the
// error text is the parser's own message.
Result<boost::json::value> ParseOnce(std::string_view text) {
  boost::json::parse_options opts;
  opts.max_depth = kMaxDepth;
  opts.allow_invalid_utf8 = true;
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec, {}, opts);
  if (ec) return Fail(ec.message());
  return v;
}

}  // namespace

// Outside strings valid JSON has no backslash, so escapes are found by
// scanning for backslashes alone.
std::string ReplaceLoneSurrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned u = 0;
    if (text[i] != '\\') {
      out += text[i++];
    } else if (i + 1 < text.size() && text[i + 1] == 'u' && HexQuad(text, i + 2, &u) &&
               u >= 0xD800 && u <= 0xDFFF) {
      unsigned low = 0;
      if (u <= 0xDBFF && text.substr(i + 6, 2) == "\\u" && HexQuad(text, i + 8, &low) &&
          low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
      } else {
        out += "\\ufffd";
        i += 6;
      }
    } else {
      out.append(text.substr(i, 2));  // any other escape, kept whole
      // When the backslash is the last byte, substr yields just that byte and i moves past the
      // end, which ends the loop.
      i += 2;
    }
  }
  return out;
}

Result<boost::json::value> Parse(std::string_view text) {
  auto parsed = ParseOnce(text);
  if (parsed || text.find("\\u") == std::string_view::npos) return parsed;
  // The escape of a lone surrogate is valid JSON that the parser refuses; it
  // reads as U+FFFD instead, as other invalid text does.
  std::string replaced = ReplaceLoneSurrogates(text);
  // If the rewrite changed nothing, the first parse's error stands. Otherwise the rewritten text
  // is parsed again and that result, success or failure, is returned.
  return replaced == text ? parsed : ParseOnce(replaced);
}

namespace {

// Whether an ASCII byte is written as itself inside a JSON string.
bool PlainASCII(unsigned char b, bool escape_html) {
  // Controls below 0x20, the quote and the backslash always need an escape. With escape_html, so
  // do <, > and &.
  if (b < 0x20 || b == '"' || b == '\\') return false;
  return !(escape_html && (b == '<' || b == '>' || b == '&'));
}

void AppendEscapedASCII(std::string& out, unsigned char b) {
  static const char kHex[] = "0123456789abcdef";
  switch (b) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += "\\u00";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
  }
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s, bool escape_html) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    // Copy the longest run of bytes that need no escaping in one go.
    size_t run = i;
    while (run < s.size() && static_cast<unsigned char>(s[run]) < 0x80 &&
           PlainASCII(static_cast<unsigned char>(s[run]), escape_html))
      ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    // The run stopped either at an ASCII byte that needs escaping or at the first byte of a
    // multi-byte sequence.
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      AppendEscapedASCII(out, b);
      ++i;
      continue;
    }
    char32_t r;
    size_t n = utf8::Decode(s, i, &r);
    if (r == utf8::kInvalid) {
      out += "\\ufffd";
    } else if (r == 0x2028) {
      out += "\\u2028";
    } else if (r == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
}

std::string FormatNumber(double d) {
  // Catches both 0 and -0, so negative zero never shows a sign.
  if (d == 0) return "0";
  // Shortest round-trip digits in scientific form: "D.DDDe±X".
  char buf[64];
  // Without a precision argument, to_chars produces the shortest digits that read back as d, e.g.
  // 1234.5 becomes "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  size_t e_pos = sci.find('e');
  std::string digits;
  // The mantissa with its point dropped: "1.2345" becomes "12345", so k = 5.
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  // Steps over a '+' before parsing, because from_chars accepts a leading '-' but not '+'. "e+03"
  // gives 3 and "e-07" gives -7.
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exp);
  int k = static_cast<int>(digits.size());
  int n = exp + 1;  // position of the decimal point relative to the digits
  // Examples: 1e6 has digits "1" and n = 7, so this branch pads it to "1000000". 1234.5 has n = 4
  // < k = 5 and takes the next branch: "1234.5". 0.00012 has digits "12" and n = -3, giving
  // "0.00012". 1.5e-7 has n = -6 and falls to the last branch.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(n - k, '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, n);
    out.push_back('.');
    out += digits.substr(n);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(-n, '0');
    out += digits;
  } else {
    // Exponent form: the first digit, a point and the rest if there are more, then e with an
    // explicit sign and n - 1. So 1e21 gives "1e+21" and 1.5e-7 gives "1.5e-7".
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

namespace {

// Appends v's compact text to out, depth first, so recursion depth follows the value's nesting. On
// a NaN or infinite double it stores the message in *err and returns false. Every enclosing call
// then returns false at once, leaving out partly written.
bool WriteValue(const boost::json::value& v, const WriteOptions& opts, std::string& out,
                std::string* err) {
  switch (v.kind()) {
    case boost::json::kind::null:
      out += "null";
      return true;
    case boost::json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      return true;
    case boost::json::kind::int64:
      out += std::to_string(v.get_int64());
      return true;
    case boost::json::kind::uint64:
      out += std::to_string(v.get_uint64());
      return true;
    case boost::json::kind::double_: {
      double d = v.get_double();
      if (std::isnan(d)) {
        *err = "json: unsupported value: NaN";
        return false;
      }
      if (std::isinf(d)) {
        *err = d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf";
        return false;
      }
      out += FormatNumber(d);
      return true;
    }
    case boost::json::kind::string:
      AppendQuoted(out, v.get_string(), opts.escape_html);
      return true;
    case boost::json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        if (!WriteValue(e, opts, out, err)) return false;
      }
      out.push_back(']');
      return true;
    }
    case boost::json::kind::object: {
      const auto& obj = v.get_object();
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& kv : obj) members.push_back(&kv);
      // Only the pointers are sorted, so the object itself keeps its order. Names compare as
      // string_views, byte by byte. Without sort_keys, members come out in the object's own order.
      if (opts.sort_keys) {
        std::sort(members.begin(), members.end(),
                  [](auto* a, auto* b) { return a->key() < b->key(); });
      }
      out.push_back('{');
      bool first = true;
      for (const auto* kv : members) {
        if (!first) out.push_back(',');
        first = false;
        AppendQuoted(out, kv->key(), opts.escape_html);
        out.push_back(':');
        if (!WriteValue(kv->value(), opts, out, err)) return false;
      }
      out.push_back('}');
      return true;
    }
  }
  return true;
}

// Walks JSON text token by token, validating it and writing it either
// compacted or re-indented. Tokens are copied byte for byte.
class Reformatter {
 public:
  // s_ is only a view, so the text must outlive the Reformatter.
  Reformatter(std::string_view s, bool pretty) : s_(s), pretty_(pretty) {}

  // Returns false when the text is not exactly one valid JSON value. The
  // walk keeps its open containers on an explicit stack, so any depth of
  // nesting costs memory, not call stack.
  bool Run() {
    SkipSpace();
    if (!Walk()) return false;
    // rest marks where the value ends, before any trailing white space. Only pretty output appends
    // that white space, while compact output drops it.
    size_t rest = i_;
    SkipSpace();
    if (i_ != s_.size()) return false;
    if (pretty_) out_.append(s_.substr(rest));
    return true;
  }
  std::string& out() { return out_; }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void SkipSpace() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
  }
  bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  // Starts a new line and indents it two spaces per container still open. When compacting it does
  // nothing, which lets one walk serve both modes.
  void Newline() {
    if (!pretty_) return;
    out_.push_back('\n');
    out_.append(open_.size() * 2, ' ');
  }

  // One value, with everything nested in it.
  bool Walk() {
    // Each turn of the outer loop reads one value. An opening bracket pushes its closer and loops
    // back for the first member instead of recursing. After a complete value, the inner loop
    // closes as many containers as the text closes, until a comma starts the next member.
    for (;;) {
      // Expecting a value (after an object member's name and colon).
      if (i_ >= s_.size()) return false;
      char c = s_[i_];
      if (c == '{' || c == '[') {
        out_.push_back(c);
        ++i_;
        SkipSpace();
        char close = c == '{' ? '}' : ']';
        // An empty container is written as {} or [] on one line and counts as a complete value.
        if (Peek(close)) {
          out_.push_back(close);
          ++i_;
        } else {
          // Indentation grows with the square of the depth: a short hostile
          // body could otherwise expand to gigabytes.
          if (pretty_ && open_.size() >= kMaxDepth) return false;
          // This limit binds only pretty output. Compact adds no indentation and accepts any
          // depth.
          open_.push_back(close);
          Newline();
          if (!MemberName()) return false;
          continue;
        }
      } else if (!Scalar()) {
        return false;
      }
      // After a value: a comma, the end of the container, or the end.
      for (;;) {
        // With no container open, the value just read is the whole document. Run then checks that
        // only white space follows it.
        if (open_.empty()) return true;
        SkipSpace();
        if (Peek(',')) {
          out_.push_back(',');
          ++i_;
          SkipSpace();
          Newline();
          if (!MemberName()) return false;
          break;
        }
        // Only the innermost container's closer may come next. A mismatched bracket such as
        // {"a":1] fails here.
        if (!Peek(open_.back())) return false;
        open_.pop_back();
        // Popping first puts the closer at its parent's indentation.
        Newline();
        out_.push_back(s_[i_++]);
      }
    }
  }

  // Inside an object, the member's name and colon; nothing inside a list.
  bool MemberName() {
    // An array element has no name, so nothing is consumed.
    if (open_.back() != '}') return true;
    if (!Peek('"') || !String()) return false;
    SkipSpace();
    if (!Peek(':')) return false;
    ++i_;
    out_.push_back(':');
    if (pretty_) out_.push_back(' ');
    SkipSpace();
    return true;
  }

  bool Scalar() {
    // The caller has already made sure i_ is within the text.
    char c = s_[i_];
    if (c == '"') return String();
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    // The literals are compared byte for byte, so "True" fails. A literal that runs straight into
    // more letters, such as truex, fails later, when the walk finds no comma, closer or end after
    // it.
    return Literal("true") || Literal("false") || Literal("null");
  }

  // Validates the string but copies its raw bytes from the opening quote to the closing one, so
  // escapes and non-ASCII bytes pass unchanged. Unescaped bytes below 0x20 and unterminated
  // strings fail.
  bool String() {
    size_t start = i_++;
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        out_.append(s_.substr(start, i_ - start));
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ >= s_.size()) return false;
        char e = s_[i_];
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            if (i_ + k >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_ + k])))
              return false;
          }
          i_ += 4;
        } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
          return false;
        }
      }
      ++i_;
    }
    return false;
  }

  bool Digits() {
    size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  // Follows the JSON number grammar: an optional minus, then a lone 0 or a run of digits, then an
  // optional fraction and exponent that each need at least one digit. "01" stops after the 0, and
  // the walk then rejects the 1. A bare "-" fails.
  bool Number() {
    size_t start = i_;
    if (Peek('-')) ++i_;
    if (Peek('0')) {
      ++i_;
    } else if (!Digits()) {
      return false;
    }
    if (Peek('.')) {
      ++i_;
      if (!Digits()) return false;
    }
    if (Peek('e') || Peek('E')) {
      ++i_;
      if (Peek('+') || Peek('-')) ++i_;
      if (!Digits()) return false;
    }
    out_.append(s_.substr(start, i_ - start));
    return true;
  }

  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    out_.append(word);
    i_ += word.size();
    return true;
  }

  std::string_view s_;
  bool pretty_;
  size_t i_ = 0;
  std::string out_;
  std::string open_;  // the closing brackets of the containers still open
};

}  // namespace

Result<std::string> Write(const boost::json::value& v, WriteOptions opts) {
  std::string out, err;
  // On failure the partly written text is discarded and only the message is returned.
  if (!WriteValue(v, opts, out, &err)) return Fail(err);
  return out;
}

std::optional<std::string> Compact(std::string_view text) {
  Reformatter r(text, false);
  if (!r.Run()) return std::nullopt;
  return std::move(r.out());
}

std::string Pretty(std::string_view text) {
  Reformatter r(text, true);
  // Invalid or too deeply nested text comes back as it was given, so Pretty never fails.
  if (!r.Run()) return std::string(text);
  return std::move(r.out());
}

}  // namespace korvel::json
