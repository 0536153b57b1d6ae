// Small tests the condition matcher and its neighbours share: a ticked checklist box before a
// term, the keys of a lookup table longest first, and the occurrence of a term with word
// boundaries and combining prefixes ("cardio" + "miopatia"), and the whole-word test.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace breluna::engine {

// True when the box closest before p on the same line (within 24 bytes) holds only an "x".
bool casellaBarrata(std::string_view text, size_t p);

// The keys of a table, longest first, equal lengths in ascending byte order. The list is
// computed once per cache key and shared by concurrent callers; callers pass one fixed key per
// table.
template <class V>
const std::vector<std::string>& chiaviPiuLunghePrima(const std::string& cacheKey, const std::map<std::string, V>& table);
const std::vector<std::string>& chiaviPiuLunghePrimaKeys(const std::string& cacheKey, std::vector<std::string> keys);

// The first occurrence of term that passes the matcher's occurrence tests, or -1: a word byte
// before the term is accepted only after a combining prefix ("o"/"i" ending a run of >= 3
// letters or "-"); word boundaries on both sides are required when `wordBoundary` is set, when
// the term has at most 5 bytes, or when its first blank is at index 1 or 2.
long occorrenzaConConfine(std::string_view text, std::string_view term, bool wordBoundary);
// The byte before `start` ends a combining prefix: a run of at least 3 letters or "-" ending in
// "o" or "i" ("emi" before "paresi"), but not one ending in "anti" ("antitrombotica").
bool prefissoCombinante(std::string_view text, size_t start);

// Some occurrence of `word` in `text` has on both sides the text's edge or a byte that is not an
// ASCII letter or digit and not part of a multi-byte character. False for an empty word.
bool hasWordBoundaryMatch(std::string_view text, std::string_view word);

template <class V>
const std::vector<std::string>& chiaviPiuLunghePrima(const std::string& cacheKey, const std::map<std::string, V>& table) {
  std::vector<std::string> keys;
  keys.reserve(table.size());
  for (const auto& kv : table) keys.push_back(kv.first);
  return chiaviPiuLunghePrimaKeys(cacheKey, std::move(keys));
}

}  // namespace breluna::engine
