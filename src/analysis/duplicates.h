// Duplicate documents of a patient folder: byte-identical texts, or texts that share nearly all
// their word triples (the same report saved twice, or printed and scanned again). The analysis
// keeps the first document of each pair and excludes the second.
//
//   for (auto [kept, copy] : detectDuplicateDocs(docs))   // indices into docs
//     ...
//
// A document is known by its place in the list, never by its file name: two reports of one
// name in two subfolders are two documents. Each document takes part in at most one pair. Copies the folder scan recognised (CopiaDi set)
// take no part. Documents with texts under 100 bytes, and two
// documents from different issuing structures, are never paired; near-identical texts with
// different dates are not paired either.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "parser/document.h"

namespace breluna::analysis {

using ShingleSet = std::unordered_set<uint64_t>;

// What one document is compared by.
struct docShingles {
  size_t index = 0;  // in the list given
  Time date{};
  std::string fonte;  // trimmed
  std::array<unsigned char, 32> hash{};  // SHA-256 of the text bytes
  std::optional<ShingleSet> shingles;
};

// The pairs found, in the order found: {kept, copy}, as indices into docs.
std::vector<std::pair<size_t, size_t>> detectDuplicateDocs(const std::vector<parser::ParsedDocument>& docs);

// The 64-bit FNV-1a hashes of the text's word n-grams (at most 500), after its first 50 usable
// words; none when fewer than n usable words remain. A usable word is one that keeps at least
// two characters after normalizeWord.
std::optional<ShingleSet> wordShingles(std::string_view text, int n);

// The word reduced to its characters a-z and 0-9 (upper-case ASCII letters lowered first).
std::string normalizeWord(std::string_view word);

// The Jaccard similarity of two shingle sets; 0 when either is missing or empty.
double jaccard(const std::optional<ShingleSet>& a, const std::optional<ShingleSet>& b);

}  // namespace breluna::analysis
