#include "search/search_index.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "search/doc_text.h"
#include "search/search_words.h"
#include "util/text.h"

namespace korvel::search {

namespace {

// BM25's saturation of term frequency.
constexpr double kK1 = 1.2;

// How much a word found in each field counts, and how strongly a long field
// dilutes it (BM25's b): the name and summary say what an operation does, the
// path and tags what it acts on, the description and argument names less.
constexpr std::array<float, 7> kWeight = {3.0f, 3.0f, 1.5f, 2.0f, 1.5f, 1.0f, 0.75f};
constexpr std::array<float, 7> kLengthEffect = {0.5f, 0.5f, 0.3f, 0.3f, 0.3f, 0.75f, 0.3f};

// What an action word adds on an operation whose method it stands for; on
// one whose method it does not, the word's own match counts a quarter.
constexpr double kVerbScore = 3.0;
constexpr double kVerbDisagrees = 0.25;

// The query as a phrase of the name or summary multiplies the score.
constexpr double kPhraseBonus = 1.5;

// How much the share of the name's words that the query holds weighs.
constexpr double kNameCoverage = 0.4;

// Each path segment divides the score by 1 + this: of two operations that
// match alike, the one on the shorter path is the more basic one.
constexpr double kDepthCost = 0.03;

// Query words past this many are ignored.
constexpr size_t kMaxQueryWords = 16;

std::string CompactName(std::string_view text) {
  std::string out;
  ForEachWord(text, [&](std::string& w) { out += w; });
  return out;
}

// For AddText when no word needs a second look.
constexpr auto kNothing = [](std::string_view, uint32_t) {};

// The path's last segment that is not a {parameter}: what it acts on.
std::string_view ResourceSegment(std::string_view path) {
  size_t end = path.size();
  while (end > 0) {
    size_t start = path.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && !segment.starts_with('{')) return segment;
    if (start == 0) break;
    end = start - 1;
  }
  return {};
}

}  // namespace

struct SearchIndex::QueryWord {
  std::string stem;
  Verb verb = Verb::kNone;
  int64_t term = -1;  // -1 when no document has it
  double idf = 0;
};

uint32_t SearchIndex::TermId(std::string_view word) {
  if (auto it = term_ids_.find(word); it != term_ids_.end()) return it->second;
  term_ids_.emplace(std::string(word), term_count_);
  open_posting_.push_back(UINT32_MAX);
  return term_count_++;
}

template <typename Seen>
void SearchIndex::AddText(uint32_t doc, Field field, std::string_view text, uint32_t& length,
                          Seen&& seen) {
  ForEachWord(text, [&](std::string& w) {
    if (IsStopWord(w)) return;
    StemInPlace(w);
    uint32_t id = TermId(w);
    uint32_t& open = open_posting_[id];
    if (open == UINT32_MAX || postings_[open].doc != doc) {
      open = static_cast<uint32_t>(postings_.size());
      postings_.push_back({doc, id, {}});
    }
    uint16_t& tf = postings_[open].tf[field];
    if (tf < UINT16_MAX) ++tf;
    ++length;
    seen(w, id);
  });
}

// Sorts the postings, made document by document, into runs by term (a
// counting sort keeps each run in document order).
void SearchIndex::GroupByTerm() {
  starts_.assign(term_count_ + 1, 0);
  for (const Posting& p : postings_) ++starts_[p.term + 1];
  for (uint32_t t = 0; t < term_count_; ++t) starts_[t + 1] += starts_[t];
  std::vector<Posting> grouped(postings_.size());
  std::vector<uint32_t> next(starts_.begin(), starts_.end() - 1);
  for (const Posting& p : postings_) grouped[next[p.term]++] = p;
  postings_ = std::move(grouped);
  open_posting_ = {};
}

SearchIndex::SearchIndex(const std::vector<SearchDocument>& docs) {
  std::vector<std::array<uint32_t, kFieldCount>> lengths(docs.size());
  size_t folded_size = 0;
  for (const SearchDocument& doc : docs)
    folded_size += doc.name.size() + doc.description.size() + 2;
  folded_.reserve(folded_size);
  name_terms_.resize(docs.size());
  summary_terms_.resize(docs.size());
  name_subject_terms_.resize(docs.size());
  for (uint32_t d = 0; d < docs.size(); ++d) {
    const SearchDocument& doc = docs[d];
    std::array<uint32_t, kFieldCount>& length = lengths[d];
    bool says_cancel = false;
    AddText(d, kName, doc.name, length[kName], [&](std::string_view w, uint32_t id) {
      name_terms_[d].push_back(id);
      if (VerbOf(w) == Verb::kNone) name_subject_terms_[d].push_back(id);
      says_cancel = says_cancel || SaysCancel(w);
    });
    AddText(d, kSummary, StripTags(doc.summary), length[kSummary],
            [&](std::string_view, uint32_t id) { summary_terms_[d].push_back(id); });
    AddText(d, kPath, doc.path, length[kPath],
            [&](std::string_view w, uint32_t) { says_cancel = says_cancel || SaysCancel(w); });
    AddText(d, kResource, ResourceSegment(doc.path), length[kResource], kNothing);
    if (doc.tags) {
      for (const std::string& tag : *doc.tags) AddText(d, kTags, tag, length[kTags], kNothing);
    }
    if (doc.description.find('<') == std::string_view::npos) {
      AddText(d, kDescription, doc.description, length[kDescription], kNothing);
    } else {
      AddText(d, kDescription, StripTags(doc.description), length[kDescription], kNothing);
    }
    for (std::string_view param : doc.params) AddText(d, kParams, param, length[kParams], kNothing);
    names_.push_back(doc.name);
    compact_names_.push_back(CompactName(doc.name));
    size_t depth = std::count(doc.path.begin(), doc.path.end(), '/');
    path_depth_.push_back(static_cast<uint8_t>(std::min<size_t>(depth, UINT8_MAX)));
    verbs_.push_back(VerbAgreement(doc.method, doc.path, says_cancel));
    folded_starts_.push_back(static_cast<uint32_t>(folded_.size()));
    folded_ += text::ToLower(doc.name);
    folded_ += ' ';
    folded_ += text::ToLower(doc.description);
    folded_ += '\0';
  }
  Weigh(lengths);
  GroupByTerm();
}

void SearchIndex::Weigh(const std::vector<std::array<uint32_t, kFieldCount>>& lengths) {
  std::array<double, kFieldCount> average{};
  for (const auto& doc : lengths) {
    for (int f = 0; f < kFieldCount; ++f) average[f] += doc[f];
  }
  for (double& a : average) a = lengths.empty() ? 1 : std::max(1.0, a / lengths.size());
  coef_.resize(lengths.size());
  for (size_t d = 0; d < lengths.size(); ++d) {
    for (int f = 0; f < kFieldCount; ++f) {
      double norm = 1 - kLengthEffect[f] + kLengthEffect[f] * lengths[d][f] / average[f];
      coef_[d][f] = static_cast<float>(kWeight[f] / norm);
    }
  }
}

std::vector<SearchHit> SearchIndex::Rank(std::string_view query) const {
  std::vector<QueryWord> words;
  for (const std::string& w : SplitWords(query)) {
    if (IsStopWord(w)) continue;
    QueryWord word{.stem = Stem(w), .verb = VerbOf(w)};
    bool seen = std::any_of(words.begin(), words.end(),
                            [&](const QueryWord& q) { return q.stem == word.stem; });
    if (seen || words.size() == kMaxQueryWords) continue;
    if (auto it = term_ids_.find(word.stem); it != term_ids_.end()) {
      word.term = it->second;
      double df = static_cast<double>(PostingsOf(it->second).size());
      word.idf = std::log(1 + (names_.size() - df + 0.5) / (df + 0.5));
    }
    words.push_back(std::move(word));
  }
  // hits[doc] while scoring; by_word[doc * words + i] holds word i's part.
  std::vector<SearchHit> hits(names_.size());
  std::vector<double> by_word(names_.size() * words.size());
  ScoreWords(words, hits, by_word);
  AgreeVerbs(words, hits, by_word);
  std::string compact_query = CompactName(query);
  for (uint32_t d = 0; d < hits.size(); ++d) {
    SearchHit& hit = hits[d];
    hit.doc = d;
    // The query spells the operation's name (listusers, list_users): first.
    hit.exact = !compact_query.empty() && compact_query == compact_names_[d];
    if (hit.exact) hit.matched = std::max<uint32_t>(hit.matched, words.size());
    if (hit.matched == 0) continue;
    hit.score = 0;
    for (size_t i = 0; i < words.size(); ++i) hit.score += by_word[d * words.size() + i];
    if (words.size() >= 2 && InPhrase(d, words)) hit.score *= kPhraseBonus;
    hit.score *= 1 - kNameCoverage + kNameCoverage * NameCoverage(d, words);
    hit.score /= 1 + kDepthCost * path_depth_[d];
  }
  AddSubstringMatches(text::ToLower(text::TrimSpace(query)), hits);
  std::erase_if(hits, [](const SearchHit& h) { return h.matched == 0 && h.score >= 0; });
  std::sort(hits.begin(), hits.end(), [this](const SearchHit& a, const SearchHit& b) {
    if (a.matched != b.matched) return a.matched > b.matched;
    if (a.exact != b.exact) return a.exact;
    if (a.score != b.score) return a.score > b.score;
    return names_[a.doc] < names_[b.doc];
  });
  return hits;
}

// Adds each word's fielded BM25 part to by_word and counts it as matched.
void SearchIndex::ScoreWords(const std::vector<QueryWord>& words, std::vector<SearchHit>& hits,
                             std::vector<double>& by_word) const {
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].term < 0) continue;
    // An action word in a description says little ("returns the created
    // widget"): it counts in the strong fields only.
    int fields = words[i].verb == Verb::kNone ? kFieldCount : kDescription;
    for (const Posting& p : PostingsOf(static_cast<uint32_t>(words[i].term))) {
      double tf = 0;
      for (int f = 0; f < fields; ++f) tf += p.tf[f] * coef_[p.doc][f];
      if (tf == 0) continue;
      by_word[p.doc * words.size() + i] = words[i].idf * tf * (kK1 + 1) / (kK1 + tf);
      ++hits[p.doc].matched;
    }
  }
}

// An action word also matches an operation whose method it stands for, once
// the operation matched some other word of the query: "remove widget" finds
// deleteWidget, but "list" alone does not list every GET. On an operation of
// another method the word's own match counts little ("create product" is not
// the list whose summary says "sorted by creation date").
void SearchIndex::AgreeVerbs(const std::vector<QueryWord>& words, std::vector<SearchHit>& hits,
                             std::vector<double>& by_word) const {
  size_t other_words = std::count_if(words.begin(), words.end(),
                                     [](const QueryWord& w) { return w.verb == Verb::kNone; });
  if (other_words == 0 || other_words == words.size()) return;
  for (uint32_t d = 0; d < hits.size(); ++d) {
    if (hits[d].matched == 0) continue;
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i].verb == Verb::kNone) continue;
      double& part = by_word[d * words.size() + i];
      if (!(verbs_[d] & (1u << static_cast<unsigned>(words[i].verb)))) {
        part *= kVerbDisagrees;
        continue;
      }
      if (part == 0) ++hits[d].matched;
      part += kVerbScore;
    }
  }
}

bool SearchIndex::InPhrase(uint32_t doc, const std::vector<QueryWord>& words) const {
  auto holds = [&](const std::vector<uint32_t>& terms) {
    if (terms.size() < words.size()) return false;
    for (size_t start = 0; start + words.size() <= terms.size(); ++start) {
      bool all = true;
      for (size_t i = 0; i < words.size() && all; ++i) {
        all = words[i].term >= 0 && terms[start + i] == static_cast<uint32_t>(words[i].term);
      }
      if (all) return true;
    }
    return false;
  };
  return holds(name_terms_[doc]) || holds(summary_terms_[doc]);
}

// The share of the name's words (action words aside) that the query holds:
// deleteCustomer is more the answer to "delete customer" than
// deleteCustomerCard.
double SearchIndex::NameCoverage(uint32_t doc, const std::vector<QueryWord>& words) const {
  const std::vector<uint32_t>& subject = name_subject_terms_[doc];
  if (subject.empty()) return 1;
  size_t held = std::count_if(subject.begin(), subject.end(), [&](uint32_t term) {
    return std::any_of(words.begin(), words.end(),
                       [&](const QueryWord& w) { return w.term == static_cast<int64_t>(term); });
  });
  return static_cast<double>(held) / subject.size();
}

// Keeps what a plain substring search would find: a document that matched no
// word but holds the whole query is listed after the word matches. Its score
// is set below zero so that it survives the sweep of unmatched documents.
void SearchIndex::AddSubstringMatches(std::string_view query, std::vector<SearchHit>& hits) const {
  if (query.empty()) return;
  const char* base = folded_.data();
  size_t pos = 0;
  while (pos + query.size() <= folded_.size()) {
    const void* found = memmem(base + pos, folded_.size() - pos, query.data(), query.size());
    if (!found) break;
    size_t at = static_cast<const char*>(found) - base;
    auto next = std::upper_bound(folded_starts_.begin(), folded_starts_.end(), at);
    uint32_t doc = static_cast<uint32_t>(next - folded_starts_.begin() - 1);
    size_t end = next == folded_starts_.end() ? folded_.size() : *next;
    if (at + query.size() >= end) {  // runs into the next document's text
      pos = at + 1;
      continue;
    }
    if (hits[doc].matched == 0) hits[doc].score = -1;
    pos = end;
  }
}

}  // namespace korvel::search
