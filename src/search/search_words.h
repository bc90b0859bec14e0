// The words of searchOperations: how a query and an operation's texts are cut
// into comparable words (split, case-folded, stop words dropped, lightly
// stemmed), and which action words stand for which HTTP methods.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::search {

// Cuts text into words: runs of letters and digits (any non-ASCII character
// counts as a letter), split again where the case changes inside a name
// (createWidget, HTTPServer) and between letters and digits (v2beta). Every
// word is lower-cased with Unicode simple folding; nothing is dropped.
std::vector<std::string> SplitWords(std::string_view text);

// Calls emit with each word of text as SplitWords cuts it, in a buffer that
// the next word reuses (emit may change it): no list is built.
template <typename Emit>
void ForEachWord(std::string_view text, Emit&& emit);

// Whether a folded word is one of the few words that say nothing of an
// operation ("a", "the", "to", "my", "all", ...).
bool IsStopWord(std::string_view word);

// A light stem of a folded word, so that its plural and its -ing and -ed
// forms meet the plain form: widgets, widget -> widget; policies -> policy;
// created, creating, create -> creat. Words with non-ASCII characters, digits
// or fewer than four letters are kept as they are.
std::string Stem(std::string_view word);
void StemInPlace(std::string& word);

// SplitWords of text with stop words dropped and every word stemmed.
std::vector<std::string> SearchWords(std::string_view text);

// The action word groups; a query word of a group agrees with the operations
// whose method the group stands for (see VerbGroups in search_words.cc).
enum class Verb : uint8_t { kNone, kCreate, kRead, kUpdate, kDelete };

// The group of a folded query word: the word itself or a short inflection of
// it (creates, listing, removed); kNone for every other word.
Verb VerbOf(std::string_view word);

// Whether a search word (stemmed) says cancel or revoke.
bool SaysCancel(std::string_view word);

// The bit of each group (1 << group) an operation agrees with, from its
// method, its path and, for POST, whether its name or path says cancel or
// revoke.
uint8_t VerbAgreement(std::string_view method, std::string_view path, bool says_cancel);

namespace search_words_internal {

enum class Kind : uint8_t { kSeparator, kLower, kUpper, kDigit, kOtherLetter };

// The kind of a code point beyond ASCII.
Kind KindOf(char32_t r);

// The kind of each ASCII character, so that the common case is a look-up.
constexpr auto kAsciiKinds = [] {
  std::array<Kind, 128> kinds{};
  for (int c = 0; c < 128; ++c) {
    if (c >= 'a' && c <= 'z') kinds[c] = Kind::kLower;
    if (c >= 'A' && c <= 'Z') kinds[c] = Kind::kUpper;
    if (c >= '0' && c <= '9') kinds[c] = Kind::kDigit;
  }
  return kinds;
}();
bool StartsWord(Kind prev, Kind kind, bool next_is_lower);
// Decodes the code point at text[i] into *r and returns its length.
size_t Decode(std::string_view text, size_t i, char32_t* r);
// Appends the lower-case form of a code point that is not ASCII.
void AppendLower(std::string& word, char32_t r);

}  // namespace search_words_internal

template <typename Emit>
void ForEachWord(std::string_view s, Emit&& emit) {
  using namespace search_words_internal;
  std::string word;
  Kind prev = Kind::kSeparator;
  for (size_t i = 0; i < s.size();) {
    char32_t r = static_cast<unsigned char>(s[i]);
    size_t n = 1;
    Kind kind;
    if (r < 0x80) {
      kind = kAsciiKinds[r];
    } else {
      n = Decode(s, i, &r);
      kind = KindOf(r);
    }
    bool next_is_lower = i + n < s.size() && s[i + n] >= 'a' && s[i + n] <= 'z';
    if (kind == Kind::kSeparator ||
        (prev != Kind::kSeparator && StartsWord(prev, kind, next_is_lower))) {
      if (!word.empty()) emit(word);
      word.clear();
    }
    if (kind == Kind::kUpper) {
      word += static_cast<char>(r + 32);
    } else if (kind != Kind::kSeparator && r < 0x80) {
      word += static_cast<char>(r);
    } else if (kind != Kind::kSeparator) {
      AppendLower(word, r);
    }
    prev = kind;
    i += n;
  }
  if (!word.empty()) emit(word);
}

}  // namespace korvel::search
