// The simple regular expressions that schemas' "pattern" keywords mostly
// are, read well enough to tell whether a text matches and to write a text
// that does: example arguments use them for string values with a pattern.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::metatools {

// A regular expression in the common part of the ECMAScript syntax:
// literals, escaped punctuation, \n \t and the like, \xhh and \uhhhh, ".",
// the classes \d \w \s and their negations, bracket classes with ranges,
// groups (plain and "(?:"), alternatives, the quantifiers ? * + {n} {n,}
// {n,m} (lazy ones too), and the anchors ^ and $. Lookarounds, back
// references, word boundaries, Unicode property classes, \D \W \S inside
// brackets, counts above 1000 and groups nested deeper than 32 are outside
// it: such patterns do not parse.
class SimplePattern {
 public:
  // The parsed expression: alternatives, each a sequence of terms. Term is
  // defined where the expression is read.
  struct Term;
  using Sequence = std::vector<Term>;
  using Alternatives = std::vector<Sequence>;

  SimplePattern(SimplePattern&&) noexcept;
  SimplePattern& operator=(SimplePattern&&) noexcept;
  ~SimplePattern();

  // The pattern, or nullopt when it is not valid UTF-8 or uses syntax outside
  // the part above.
  static std::optional<SimplePattern> Parse(std::string_view pattern);

  // Whether the pattern matches text somewhere, as a schema's pattern is
  // applied (not anchored unless the pattern says so). A match that would
  // take more than a fixed number of steps counts as none.
  bool Matches(std::string_view text) const;

  // A text of between min_length and max_length code points that the
  // pattern matches: each repetition is taken as few times as it must, but a
  // * once, and more often to reach min_length (all as few as they must to
  // keep within max_length); each alternative is the first; each class gives
  // "a", "0" or "A" where it allows one. nullopt when that text does not
  // match, does not fit the lengths or would be over 256 code points.
  std::optional<std::string> Sample(size_t min_length, size_t max_length) const;

 private:
  explicit SimplePattern(Alternatives root);

  Alternatives root_;
};

}  // namespace korvel::metatools
