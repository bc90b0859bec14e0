// The YAML reader: yaml-cpp's event parser feeding a builder that produces
// the same generic tree the JSON parser does. The event parser is used rather
// than yaml-cpp's node graph so that scalar styles and tags are visible (for
// core-schema resolution) and no second tree is built.
#include "specloader/yaml_reader.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <limits>
#include <optional>
#include <streambuf>
#include <vector>

#include "util/text.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

// Thrown by the builder to stop the parser at a problem that fails reading.
struct ReadFailure {
  std::string message;
};

std::string At(const YAML::Mark& mark) {
  if (mark.is_null()) return "";
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) +
         ": ";
}

// An istream source over bytes the caller keeps alive, to avoid a copy.
class ViewBuf : public std::streambuf {
 public:
  explicit ViewBuf(std::string_view s) {
    char* p = const_cast<char*>(s.data());
    setg(p, p, p + s.size());
  }
};

bool IsNullWord(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> BoolWord(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

bool AllDigits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                         : c >= '0' && c < static_cast<char>('0' + base);
    if (!ok) return false;
  }
  return true;
}

int DigitValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// An integer of the given digits, typed as the JSON parser types numbers:
// int64 when it fits, else uint64, else a double.
bj::value IntegerValue(std::string_view digits, int base, bool negative) {
  uint64_t mag = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mag, base);
  if (ec == std::errc::result_out_of_range) {
    double d = 0;
    for (char c : digits) d = d * base + DigitValue(c);
    return negative ? -d : d;
  }
  constexpr uint64_t kMaxInt = std::numeric_limits<int64_t>::max();
  if (negative) {
    if (mag <= kMaxInt + 1) return static_cast<int64_t>(0 - mag);
    return -static_cast<double>(mag);
  }
  if (mag <= kMaxInt) return static_cast<int64_t>(mag);
  return mag;
}

std::optional<bj::value> IntWord(std::string_view s) {
  if (s.starts_with("0o") && AllDigits(s.substr(2), 8)) return IntegerValue(s.substr(2), 8, false);
  if (s.starts_with("0x") && AllDigits(s.substr(2), 16))
    return IntegerValue(s.substr(2), 16, false);
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (!AllDigits(s, 10)) return std::nullopt;
  return IntegerValue(s, 10, negative);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool IsFloatForm(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

std::optional<double> FloatWord(std::string_view s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  double d = 0;
  if (s == ".inf" || s == ".Inf" || s == ".INF") {
    d = std::numeric_limits<double>::infinity();
  } else if (IsFloatForm(s)) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // Out of range: strtod gives the infinity or zero that the text rounds to.
    if (ec != std::errc()) d = std::strtod(std::string(s).c_str(), nullptr);
  } else {
    return std::nullopt;
  }
  return negative ? -d : d;
}

bj::value ResolvePlain(const std::string& s) {
  if (IsNullWord(s)) return nullptr;
  if (auto b = BoolWord(s)) return *b;
  if (auto i = IntWord(s)) return *i;
  if (auto f = FloatWord(s)) return *f;
  return bj::string(s);
}

// A scalar's value under its tag: "?" is a plain scalar, "!" a quoted or
// block one, core tags are honoured and other tags read as strings.
bj::value Resolve(const std::string& tag, const std::string& s, const YAML::Mark& mark) {
  if (tag == "?") return ResolvePlain(s);
  if (!tag.starts_with(kCoreTag)) return bj::string(s);
  std::string_view type = std::string_view(tag).substr(kCoreTag.size());
  std::optional<bj::value> v;
  if (type == "null") {
    if (IsNullWord(s)) v = nullptr;
  } else if (type == "bool") {
    if (auto b = BoolWord(s)) v = *b;
  } else if (type == "int") {
    v = IntWord(s);
  } else if (type == "float") {
    if (auto f = FloatWord(s)) {
      v = *f;
    } else if (auto i = IntWord(s)) {
      v = i->to_number<double>();
    }
  } else {
    return bj::string(s);
  }
  if (!v)
    throw ReadFailure{At(mark) + "cannot read " + text::Quote(s) + " as !!" + std::string(type)};
  return *v;
}

// Builds the tree from parser events. Containers under construction sit on
// an explicit stack; the parser itself refuses documents nested deeper than
// a few hundred levels.
class TreeBuilder final : public YAML::EventHandler {
 public:
  explicit TreeBuilder(size_t alias_budget) : alias_budget_(alias_budget) {}

  bj::value TakeRoot() { return std::move(root_); }
  // The first problem that keeps the tree from being written as JSON.
  const std::optional<std::string>& problem() const { return problem_; }
  // Whether a value (not a key) is a NaN or infinite number.
  bool non_finite() const { return non_finite_; }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    ++nodes_;
    Complete({nullptr, "null", true, 1}, mark, anchor);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    ++nodes_;
    Complete({Resolve(tag, value, mark), value, true, 1}, mark, anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override;
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Open(bj::array(), mark, anchor);
  }
  void OnSequenceEnd() override { Close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Open(bj::object(), mark, anchor);
  }
  void OnMapEnd() override { Close(); }

 private:
  // A finished node: its value, its text when it is a scalar (a mapping key
  // takes the text as written), and how many nodes it holds.
  struct Node {
    bj::value value;
    std::string text;
    bool scalar = false;
    size_t nodes = 1;
  };
  struct Frame {
    bj::value container;
    YAML::Mark mark;
    YAML::anchor_t anchor = 0;
    size_t first_node = 0;
    // Mappings: the key waiting for its value.
    bool has_key = false;
    bool skip_value = false;  // the key was not a scalar
    std::string key;
    YAML::Mark key_mark;
  };

  void Open(bj::value container, const YAML::Mark& mark, YAML::anchor_t anchor);
  void Close();
  void Complete(Node node, const YAML::Mark& mark, YAML::anchor_t anchor);
  void Attach(Node node, const YAML::Mark& mark);
  void NoteProblem(std::string problem) {
    if (!problem_) problem_ = std::move(problem);
  }

  std::vector<Frame> frames_;
  std::vector<std::optional<Node>> anchors_;  // by anchor id, once complete
  bj::value root_;
  size_t nodes_ = 0;
  size_t alias_nodes_ = 0;
  size_t alias_budget_;
  std::optional<std::string> problem_;
  bool non_finite_ = false;
};

void TreeBuilder::OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) {
  if (anchor >= anchors_.size() || !anchors_[anchor]) {
    throw ReadFailure{At(mark) + "alias refers to a node that contains it"};
  }
  const Node& target = *anchors_[anchor];
  // Counted in nodes_ too, so an anchor over aliases carries their weight.
  nodes_ += target.nodes;
  alias_nodes_ += target.nodes;
  if (alias_nodes_ > alias_budget_) {
    throw ReadFailure{At(mark) + "aliases expand the document too much"};
  }
  Attach(target, mark);
}

void TreeBuilder::Open(bj::value container, const YAML::Mark& mark, YAML::anchor_t anchor) {
  ++nodes_;
  Frame frame;
  frame.container = std::move(container);
  frame.mark = mark;
  frame.anchor = anchor;
  frame.first_node = nodes_;
  frames_.push_back(std::move(frame));
}

void TreeBuilder::Close() {
  Frame frame = std::move(frames_.back());
  frames_.pop_back();
  Complete({std::move(frame.container), "", false, nodes_ - frame.first_node + 1}, frame.mark,
           frame.anchor);
}

void TreeBuilder::Complete(Node node, const YAML::Mark& mark, YAML::anchor_t anchor) {
  if (anchor != 0) {
    if (anchors_.size() <= anchor) anchors_.resize(anchor + 1);
    anchors_[anchor] = node;
  }
  Attach(std::move(node), mark);
}

void TreeBuilder::Attach(Node node, const YAML::Mark& mark) {
  if (frames_.empty() || !frames_.back().container.is_object() || frames_.back().has_key) {
    non_finite_ =
        non_finite_ || (node.value.is_double() && !std::isfinite(node.value.get_double()));
  }
  if (frames_.empty()) {
    root_ = std::move(node.value);
    return;
  }
  Frame& f = frames_.back();
  if (bj::array* a = f.container.if_array()) {
    a->push_back(std::move(node.value));
    return;
  }
  if (!f.has_key) {
    f.has_key = true;
    f.key_mark = mark;
    f.skip_value = !node.scalar;
    if (node.scalar) {
      f.key = std::move(node.text);
    } else {
      NoteProblem(At(mark) + "mapping key is not a scalar");
    }
    return;
  }
  f.has_key = false;
  if (f.skip_value) return;
  bool inserted = f.container.get_object().emplace(f.key, std::move(node.value)).second;
  if (!inserted) throw ReadFailure{At(f.key_mark) + "duplicate mapping key " + text::Quote(f.key)};
}

}  // namespace

Result<DocumentTree> ReadYAML(std::string_view bytes) {
  ViewBuf buf(bytes);
  std::istream in(&buf);
  // Aliases may add about as many nodes as the text could hold by itself.
  TreeBuilder builder(bytes.size() + (1u << 20));
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);
  } catch (const YAML::DeepRecursion& e) {
    // The parser bounds its own recursion, and so the depth of our tree.
    return Fail(Error(At(e.mark) + "nesting too deep").Wrap("parse spec"));
  } catch (const YAML::Exception& e) {
    return Fail(Error(At(e.mark) + e.msg).Wrap("parse spec"));
  } catch (const ReadFailure& e) {
    return Fail(Error(e.message).Wrap("parse spec"));
  } catch (const std::exception& e) {
    return Fail(Error(e.what()).Wrap("parse spec"));
  }
  if (builder.problem()) return Fail(Error(*builder.problem()).Wrap("normalize spec"));
  return DocumentTree{nullptr, builder.TakeRoot(), builder.non_finite()};
}

}  // namespace korvel::specloader
