#include "analysis/duplicates.h"

#include <openssl/sha.h>

#include "common/text.h"
#include "common/timeutil.h"

namespace breluna::analysis {
namespace {

constexpr size_t kMinTextBytes = 100;
constexpr size_t kSkippedWords = 50;  // the usual place of letterheads and patient data
constexpr size_t kMaxShingles = 500;  // bounds the cost of one comparison
constexpr double kSimilarityThreshold = 0.85;

uint64_t fnv1a64(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

docShingles recordOf(const parser::ParsedDocument& d, size_t index) {
  docShingles r;
  r.index = index;
  r.date = d.DataDocumento;
  r.fonte = std::string(text::TrimSpace(d.Fonte));
  SHA256(reinterpret_cast<const unsigned char*>(d.Testo.data()), d.Testo.size(), r.hash.data());
  r.shingles = wordShingles(d.Testo, 3);
  return r;
}

bool isPair(const docShingles& a, const docShingles& b) {
  if (!a.fonte.empty() && !b.fonte.empty() && a.fonte != b.fonte) return false;
  if (a.hash == b.hash) return true;
  if (!IsZero(a.date) && !IsZero(b.date) && a.date != b.date) return false;
  return jaccard(a.shingles, b.shingles) >= kSimilarityThreshold;
}

}  // namespace

std::string normalizeWord(std::string_view word) {
  std::string out;
  for (unsigned char c : word) {
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += static_cast<char>(c);
  }
  return out;
}

std::optional<ShingleSet> wordShingles(std::string_view text, int n) {
  std::vector<std::string> words;
  for (auto field : text::Fields(text)) {
    std::string w = normalizeWord(field);
    if (w.size() > 1) words.push_back(std::move(w));
  }
  if (words.size() > kSkippedWords) words.erase(words.begin(), words.begin() + kSkippedWords);
  if (n < 1 || words.size() < static_cast<size_t>(n)) return std::nullopt;
  ShingleSet set;
  std::string joined;
  for (size_t k = 0; k + n <= words.size() && set.size() < kMaxShingles; ++k) {
    joined = words[k];
    for (int j = 1; j < n; ++j) joined += ' ' + words[k + j];
    set.insert(fnv1a64(joined));
  }
  return set;
}

double jaccard(const std::optional<ShingleSet>& a, const std::optional<ShingleSet>& b) {
  if (!a || !b || a->empty() || b->empty()) return 0;
  const ShingleSet& small = a->size() <= b->size() ? *a : *b;
  const ShingleSet& large = a->size() <= b->size() ? *b : *a;
  size_t common = 0;
  for (uint64_t h : small) common += large.count(h);
  return static_cast<double>(common) / static_cast<double>(a->size() + b->size() - common);
}

std::vector<std::pair<size_t, size_t>> detectDuplicateDocs(const std::vector<parser::ParsedDocument>& docs) {
  std::vector<docShingles> records;
  for (size_t k = 0; k < docs.size(); ++k)  // the copies the folder scan recognised are already accounted for
    if (docs[k].Testo.size() >= kMinTextBytes && docs[k].CopiaDi.empty()) records.push_back(recordOf(docs[k], k));
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<bool> paired(records.size(), false);
  for (size_t i = 0; i < records.size(); ++i) {
    if (paired[i]) continue;
    for (size_t j = i + 1; j < records.size(); ++j) {
      if (paired[j] || !isPair(records[i], records[j])) continue;
      paired[i] = paired[j] = true;
      pairs.emplace_back(records[i].index, records[j].index);
      break;
    }
  }
  return pairs;
}

}  // namespace breluna::analysis
