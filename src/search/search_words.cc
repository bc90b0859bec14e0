#include "search/search_words.h"

#include <algorithm>
#include <array>

#include "util/text.h"
#include "util/utf8.h"

namespace korvel::search {

namespace search_words_internal {

Kind KindOf(char32_t r) {
  if (r == utf8::kInvalid || !text::IsLetterOrDigit(r)) return Kind::kSeparator;
  if (r >= 'a' && r <= 'z') return Kind::kLower;
  if (r >= 'A' && r <= 'Z') return Kind::kUpper;
  if (r >= '0' && r <= '9') return Kind::kDigit;
  return Kind::kOtherLetter;
}

// Whether a word starts at a character of kind `kind` that follows one of
// kind `prev`; next_is_lower tells whether the character after it is an ASCII
// lower-case letter (the S of HTTPServer starts a word, the P does not).
bool StartsWord(Kind prev, Kind kind, bool next_is_lower) {
  if ((prev == Kind::kDigit) != (kind == Kind::kDigit)) return true;
  if (kind != Kind::kUpper) return false;
  if (prev == Kind::kLower || prev == Kind::kOtherLetter) return true;
  return prev == Kind::kUpper && next_is_lower;
}

size_t Decode(std::string_view text, size_t i, char32_t* r) { return utf8::Decode(text, i, r); }

void AppendLower(std::string& word, char32_t r) { utf8::Append(word, text::LowerRune(r)); }

}  // namespace search_words_internal

namespace {

constexpr std::array<std::string_view, 13> kStopWords = {
    "a", "all", "an", "by", "for", "in", "into", "my", "of", "on", "the", "to", "with"};

bool IsVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool HasVowel(std::string_view s) { return std::any_of(s.begin(), s.end(), IsVowel); }

bool AllLowerAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Removes a plural ending: -ies -> -y, -es after s, x, z, ch and sh, else -s
// (but not the -s of -ss, -us and -is).
void StripPlural(std::string& w) {
  if (w.size() > 4 && (w.ends_with("ies") || w.ends_with("ied"))) {
    w.resize(w.size() - 3);
    w += 'y';
    return;
  }
  if (w.size() > 4 && w.ends_with("es")) {
    std::string_view base = std::string_view(w).substr(0, w.size() - 2);
    if (base.ends_with('s') || base.ends_with('x') || base.ends_with('z') || base.ends_with("ch") ||
        base.ends_with("sh")) {
      w.resize(w.size() - 2);
      return;
    }
  }
  if (w.ends_with('s') && !w.ends_with("ss") && !w.ends_with("us") && !w.ends_with("is")) {
    w.pop_back();
  }
}

// Removes -ing or -ed when at least three letters with a vowel stay (so
// string and need keep theirs), and then one of a doubled final consonant
// other than l, s and z (mapped -> map, but billed -> bill).
void StripTense(std::string& w) {
  for (std::string_view suffix : {std::string_view("ing"), std::string_view("ed")}) {
    if (!w.ends_with(suffix)) continue;
    std::string_view base = std::string_view(w).substr(0, w.size() - suffix.size());
    if (base.size() < 3 || !HasVowel(base)) return;
    w.resize(base.size());
    char last = w.back();
    if (w[w.size() - 2] == last && !IsVowel(last) && last != 'l' && last != 's' && last != 'z') {
      w.pop_back();
    }
    return;
  }
}

struct VerbGroup {
  Verb verb;
  std::array<std::string_view, 11> words;  // unused places stay empty
};

// The action words and the methods they stand for (VerbAgreement): create
// and its kin mean POST, or PUT on a path that ends in a plain resource name;
// read means GET; update means PATCH or PUT; delete means DELETE, or a POST
// whose name or path says cancel or revoke.
constexpr VerbGroup kVerbGroups[] = {
    {Verb::kCreate, {"create", "add", "new", "make", "post", "send", "upload", "submit", "start"}},
    {Verb::kRead,
     {"get", "read", "show", "fetch", "view", "retrieve", "find", "list", "search", "download"}},
    {Verb::kUpdate, {"update", "edit", "modify", "change", "set", "rename", "patch"}},
    {Verb::kDelete, {"delete", "remove", "destroy", "erase", "revoke", "cancel"}},
};

uint8_t Bit(Verb verb) { return static_cast<uint8_t>(1u << static_cast<unsigned>(verb)); }

bool EndsInParameter(std::string_view path) {
  return path.substr(0, path.find_last_not_of('/') + 1).ends_with('}');
}

}  // namespace

std::vector<std::string> SplitWords(std::string_view s) {
  std::vector<std::string> words;
  ForEachWord(s, [&](std::string& w) { words.push_back(w); });
  return words;
}

bool IsStopWord(std::string_view word) {
  if (word.size() > 4) return false;  // the longest is "into"
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

void StemInPlace(std::string& w) {
  if (w.size() < 4 || !AllLowerAscii(w)) return;
  StripPlural(w);
  if (w.size() >= 4) StripTense(w);
  // A silent final e goes too, so create meets created and creating.
  if (w.size() > 3 && w.back() == 'e') w.pop_back();
}

std::string Stem(std::string_view word) {
  std::string w(word);
  StemInPlace(w);
  return w;
}

std::vector<std::string> SearchWords(std::string_view text) {
  std::vector<std::string> out;
  ForEachWord(text, [&](std::string& w) {
    if (IsStopWord(w)) return;
    StemInPlace(w);
    out.push_back(w);
  });
  return out;
}

Verb VerbOf(std::string_view word) {
  std::string stem = Stem(word);
  for (const VerbGroup& group : kVerbGroups) {
    for (std::string_view verb : group.words) {
      if (verb.empty()) break;
      if (word == verb) return group.verb;
      // An inflection (creates, listing, removed), not a longer word that
      // happens to share the stem (settings is no form of set).
      if (word.size() <= verb.size() + 3 && stem == Stem(verb)) return group.verb;
    }
  }
  return Verb::kNone;
}

bool SaysCancel(std::string_view word) { return word == "cancel" || word == "revok"; }

uint8_t VerbAgreement(std::string_view method, std::string_view path, bool says_cancel) {
  if (method == "GET") return Bit(Verb::kRead);
  if (method == "DELETE") return Bit(Verb::kDelete);
  if (method == "PATCH") return Bit(Verb::kUpdate);
  if (method == "PUT") return Bit(Verb::kUpdate) | (EndsInParameter(path) ? 0 : Bit(Verb::kCreate));
  if (method == "POST") {
    // Many APIs update an item with a POST to its own path.
    return Bit(Verb::kCreate) | (EndsInParameter(path) ? Bit(Verb::kUpdate) : 0) |
           (says_cancel ? Bit(Verb::kDelete) : 0);
  }
  return 0;
}

}  // namespace korvel::search
