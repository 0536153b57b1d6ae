// Clause scoping: in a sentence that lists several diagnoses, the window in which a condition's
// modifiers are read must not run into the neighbouring diagnosis. The tagger indexes every
// catalogue keyword of a document once, lists the other conditions' occurrences as seen from
// one condition, and the modifier extraction narrows its window towards them. Configured by
// clause_scoping_config.json.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/knowledge/keyword_index.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct docKwHit {
  size_t start = 0, end = 0;
  std::string rule;  // the owning condition's name
};

struct neighborKw {
  size_t start = 0, end = 0;
  bool crossChapter = false;  // the neighbour lies in another ICD-9-CM chapter
};

// A keyword and the index of its owning condition in the caller's list.
struct kwOwner {
  std::string kw;
  int idx = 0;
};

startup::LoadResult loadClauseScopingConfig(const jsondoc::Source& docs = {});
startup::LoadResult initClauseScopingConfig();
// The configured bias handed to the window narrowing (10 as shipped).
int clauseLeftAttachmentBias();

// Word-bounded occurrences of every catalogue keyword (at least the configured length), by rule
// in catalogue order, then keyword, then position. Empty when disabled.
// hits: optional occurrences of the catalogue keywords from one scan of the text; the result is
// the same with or without them (a keyword they lack is searched directly).
std::vector<docKwHit> buildDocConditionKwIndex(std::string_view text, const KeywordHits* hits = nullptr);

// One catalogue keyword as the neighbour index reads it: its rule's position in conditionRules,
// the keyword lower-cased and trimmed, and its occurrences when a scan already found them.
struct conditionKwKey {
  size_t rule = 0;
  std::string_view key;
  std::optional<std::span<const uint32_t>> found;
};
// The same index from keys prepared by the caller (the tagger prepares them once per catalogue).
std::vector<docKwHit> buildDocConditionKwIndex(std::string_view text, std::span<const conditionKwKey> keys);
// Occurrences whose neighbouring bytes are not ASCII letters, digits or "_".
std::vector<std::pair<size_t, size_t>> wordBoundedOccurrences(std::string_view text, std::string_view term);
// The same, for the occurrences lying wholly inside [from, to); the bytes around an occurrence
// are read in the whole text.
std::vector<std::pair<size_t, size_t>> wordBoundedOccurrences(std::string_view text, std::string_view term, size_t from,
                                                              size_t to);
std::vector<neighborKw> neighborsExcluding(const std::vector<docKwHit>& hits, std::string_view name);
// The ICD-9-CM chapter of a code (100 for V, 101 for E), or -1.
int icd9ChapterIndex(std::string_view code);
// Narrows [s, t) around the keyword [ks, ke) at the midpoint towards the nearest neighbour on
// each side in the same clause; never widens.
std::pair<size_t, size_t> clampWindowByNeighborKeywords(std::string_view text, size_t s, size_t t, size_t ks,
                                                        size_t ke, const std::vector<neighborKw>& neighbours,
                                                        int bias);
// The idx of the owner whose keyword covers or is closest to [p, e) within its clause, or -1.
int closestKwOwnerInClause(std::string_view text, size_t p, size_t e, const std::vector<kwOwner>& owners, size_t w,
                           int bias);
// A keyword index prepared for repeated nearest-keyword searches: a search then looks up the
// pieces of text between word boundaries around the span instead of trying every keyword, which
// matters for a profile's index of thousands of keywords. It reads the owners' keywords in
// place: the list must outlive it and stay unchanged.
class kwOwnerLookup {
 public:
  explicit kwOwnerLookup(const std::vector<kwOwner>& owners);

 private:
  friend int closestKwOwnerWith(std::string_view, size_t, size_t, const kwOwnerLookup&, size_t, int,
                                bool (*)(std::string_view));
  const std::vector<kwOwner>* owners_;
  std::unordered_map<std::string_view, size_t> first_;  // keyword -> its first entry
  size_t maxLen_ = 0;
};

// The nearest-keyword search behind closestKwOwnerInClause and the history dating's
// closestKwOwnerAt, which differ only in what ends a clause. Looks at the word-bounded
// occurrences of each owner's keyword within w bytes of [p, e): one covering the span is at 0,
// one on the left at the gap's length, one on the right at the gap's length plus bias; a partial
// overlap, or a gap that gapEndsClause refuses, does not count. The first owner (then the first
// occurrence) at the smallest distance wins; -1 when none is within w + bias.
int closestKwOwnerWith(std::string_view text, size_t p, size_t e, const kwOwnerLookup& owners, size_t w, int bias,
                       bool (*gapEndsClause)(std::string_view gap));
int closestKwOwnerWith(std::string_view text, size_t p, size_t e, const std::vector<kwOwner>& owners, size_t w,
                       int bias, bool (*gapEndsClause)(std::string_view gap));

}  // namespace breluna::engine
