// The word index behind searchOperations' queries: built once when a
// description is published, then ranked against each query with fielded
// BM25, the agreement of action words with methods, and a bonus for the
// query as a phrase of the name or summary.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvel::search {

// What the index reads of one operation.
struct SearchDocument {
  std::string_view name;
  std::string_view method;
  std::string_view path;
  std::string_view summary;      // the first line of the documentation
  std::string_view description;  // the whole documentation (may hold HTML)
  const std::vector<std::string>* tags = nullptr;
  std::vector<std::string_view> params;  // top-level argument names
};

// One ranked operation: its position in the documents given to Build.
struct SearchHit {
  uint32_t doc = 0;
  uint32_t matched = 0;  // how many query words it matched
  bool exact = false;    // the query is its name (ignoring case and separators)
  double score = 0;
};

class SearchIndex {
 public:
  SearchIndex() = default;
  // Indexes docs; hits refer to them by position.
  explicit SearchIndex(const std::vector<SearchDocument>& docs);

  // The documents that match query, best first: those matching more query
  // words first, then by score, then by name (ascending bytes). A document
  // that matches no word but contains the whole lower-cased query as a
  // substring of its name, a space and its description comes last.
  std::vector<SearchHit> Rank(std::string_view query) const;

  size_t size() const { return names_.size(); }
  std::string_view name(uint32_t doc) const { return names_[doc]; }

 private:
  // kResource holds the words of the path's last literal segment: what the
  // operation acts on. The fields before kDescription are the strong ones.
  enum Field : uint8_t {
    kName,
    kSummary,
    kPath,
    kResource,
    kTags,
    kDescription,
    kParams,
    kFieldCount
  };
  struct Posting {
    uint32_t doc;
    uint32_t term;
    std::array<uint16_t, kFieldCount> tf;
  };
  struct QueryWord;

  // Hashes a string and a view alike, so a look-up needs no copy.
  struct TermHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  uint32_t TermId(std::string_view word);
  // Indexes the search words of text under field; seen is called with each
  // word (stemmed) and its term id.
  template <typename Seen>
  void AddText(uint32_t doc, Field field, std::string_view text, uint32_t& length, Seen&& seen);
  void Weigh(const std::vector<std::array<uint32_t, kFieldCount>>& lengths);
  void GroupByTerm();
  std::span<const Posting> PostingsOf(uint32_t term) const {
    return {postings_.data() + starts_[term], postings_.data() + starts_[term + 1]};
  }
  void ScoreWords(const std::vector<QueryWord>& words, std::vector<SearchHit>& hits,
                  std::vector<double>& by_word) const;
  void AgreeVerbs(const std::vector<QueryWord>& words, std::vector<SearchHit>& hits,
                  std::vector<double>& by_word) const;
  bool InPhrase(uint32_t doc, const std::vector<QueryWord>& words) const;
  double NameCoverage(uint32_t doc, const std::vector<QueryWord>& words) const;
  void AddSubstringMatches(std::string_view query, std::vector<SearchHit>& hits) const;

  std::unordered_map<std::string, uint32_t, TermHash, std::equal_to<>> term_ids_;
  // Every (term, document) pair, grouped by term: term t's postings are
  // postings_[starts_[t]] up to postings_[starts_[t + 1]], in document order.
  std::vector<Posting> postings_;
  std::vector<uint32_t> starts_;
  // While building: where the current document's posting of each term is.
  std::vector<uint32_t> open_posting_;
  uint32_t term_count_ = 0;
  std::vector<std::string_view> names_;     // by doc; views into the operations
  std::vector<std::string> compact_names_;  // folded, letters and digits only
  std::vector<uint8_t> verbs_;              // VerbAgreement bits by doc
  std::vector<uint8_t> path_depth_;         // segments of the path, by doc
  // Per doc and field: the field's weight over its length normalisation.
  std::vector<std::array<float, kFieldCount>> coef_;
  // The term ids of each doc's name and summary, in order, for the phrase test.
  std::vector<std::vector<uint32_t>> name_terms_;
  std::vector<std::vector<uint32_t>> summary_terms_;
  // The term ids of each doc's name words other than action words.
  std::vector<std::vector<uint32_t>> name_subject_terms_;
  // Lower-cased "name description" of every doc, each followed by a NUL, and
  // where each starts: the substring test runs over it in one pass.
  std::string folded_;
  std::vector<uint32_t> folded_starts_;
};

}  // namespace korvel::search
