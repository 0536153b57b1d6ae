/*
 * Finds where catalogue keywords stand in a text and uses those places to keep one diagnosis apart
 * from its neighbours. One path indexes all keyword hits, drops those of the condition in hand and
 * narrows a window towards the nearest remaining ones. The other searches for the keyword owner
 * closest to a given span. Both count only hits with word boundaries, and both work in byte
 * offsets. The configuration is shared: it governs the index and the chapter lookup, while the
 * bias is passed in by the caller.
 */
#include "engine/knowledge/clause_scoping.h"

#include <algorithm>
#include <optional>
#include <span>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"

namespace breluna::engine {
namespace {

struct Config {
  bool enabled = false;
  int leftAttachmentBias = 0;
  size_t neighborKwMinLen = 5;
  std::vector<int> chapterBounds;
};
Config& C() {
  static Config c;
  return c;
}

bool isIdentByte(unsigned char c) { return text::IsAsciiLetter(c) || text::IsAsciiDigit(c) || c == '_'; }

// Offsets past the end are clamped, and an empty or reversed range holds no break. The commaToo
// flag separates the two uses: window narrowing lets a clause run across commas, the closest-owner
// search does not.
bool clauseBreakIn(std::string_view text, size_t from, size_t to, bool commaToo) {
  from = std::min(from, text.size());
  to = std::min(to, text.size());
  for (size_t i = from; i < to; ++i) {
    char c = text[i];
    if (c == '\n' || c == '.' || c == ';' || (commaToo && c == ',')) return true;
  }
  return false;
}

bool hasComma(std::string_view text, size_t from, size_t to) {
  from = std::min(from, text.size());
  to = std::min(to, text.size());
  return from < to && text.substr(from, to - from).find(',') != std::string_view::npos;
}

}  // namespace

// After this step alone the index is disabled and there are no chapter bounds, so
// buildDocConditionKwIndex returns nothing and icd9ChapterIndex returns -1.
startup::LoadResult initClauseScopingConfig() {
  C() = Config{};
  return startup::TableSizes{};
}

startup::LoadResult loadClauseScopingConfig(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "clause_scoping_config.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  Config c;
  c.enabled = jsondoc::GetBool(*doc, "enabled");
  c.leftAttachmentBias = static_cast<int>(jsondoc::GetInt(*doc, "left_attachment_bias", 0));
  long long min = jsondoc::GetInt(*doc, "neighbor_kw_min_len", 0);
  // A missing, zero or negative length falls back to 5, so the filter cannot be switched off by a
  // 0.
  c.neighborKwMinLen = min <= 0 ? 5 : static_cast<size_t>(min);
  if (auto it = doc->find("icd9_chapter_bounds"); it != doc->end() && it->is_array())
    for (const auto& b : *it)
      if (b.is_number()) c.chapterBounds.push_back(b.get<int>());
  C() = std::move(c);
  return startup::TableSizes{{"icd9_chapter_bounds", C().chapterBounds.size()}};
}

int clauseLeftAttachmentBias() { return C().leftAttachmentBias; }

std::vector<std::pair<size_t, size_t>> wordBoundedOccurrences(std::string_view text, std::string_view term) {
  return wordBoundedOccurrences(text, term, 0, text.size());
}

std::vector<std::pair<size_t, size_t>> wordBoundedOccurrences(std::string_view text, std::string_view term, size_t from,
                                                              size_t to) {
  std::vector<std::pair<size_t, size_t>> out;
  to = std::min(to, text.size());
  if (term.empty() || from >= to || term.size() > to - from) return out;
  // The search resumes one byte further on, not after the match, so overlapping occurrences are
  // found too. The boundary checks may look outside [from, to), which stops a cut through a word
  // from passing as a boundary.
  for (size_t at = text.find(term, from); at != std::string_view::npos && at + term.size() <= to;
       at = text.find(term, at + 1)) {
    size_t end = at + term.size();
    if (at > 0 && isIdentByte(static_cast<unsigned char>(text[at - 1]))) continue;
    if (end < text.size() && isIdentByte(static_cast<unsigned char>(text[end]))) continue;
    out.emplace_back(at, end);
  }
  return out;
}

std::vector<docKwHit> buildDocConditionKwIndex(std::string_view text, const KeywordHits* hits) {
  if (!C().enabled || text.empty()) return {};
  std::vector<std::string> lowered;
  std::vector<conditionKwKey> keys;
  for (const auto& rule : conditionRules)
    for (const auto& kw : rule.Keywords) lowered.push_back(text::ToLower(text::TrimSpace(kw)));
  keys.reserve(lowered.size());
  // The keys hold views into the strings of lowered, so they are built only once that vector has
  // stopped growing. The counter i runs through it in the same rule and keyword order that filled
  // it.
  size_t i = 0;
  for (size_t r = 0; r < conditionRules.size(); ++r)
    for (size_t k = 0; k < conditionRules[r].Keywords.size(); ++k, ++i) {
      conditionKwKey key{r, lowered[i], std::nullopt};
      if (hits) key.found = hits->Find(key.key);
      keys.push_back(key);
    }
  return buildDocConditionKwIndex(text, keys);
}

// Keywords are compared byte for byte with the text, and they are in lower case, so the text must
// be lower-cased as well. Offsets in found must refer to this same text.
std::vector<docKwHit> buildDocConditionKwIndex(std::string_view text, std::span<const conditionKwKey> keys) {
  std::vector<docKwHit> out;
  const auto& c = C();
  if (!c.enabled || text.empty()) return out;
  for (const auto& key : keys) {
    std::string_view k = key.key;
    if (k.size() < c.neighborKwMinLen || key.rule >= conditionRules.size()) continue;
    const std::string& rule = conditionRules[key.rule].Nome;
    if (!key.found) {
      for (auto [s, e] : wordBoundedOccurrences(text, k)) out.push_back({s, e, rule});
      continue;
    }
    // The scan's hits may lie inside longer words, so they pass the same boundary test as
    // wordBoundedOccurrences, which keeps both branches in agreement.
    for (uint32_t s : *key.found) {
      size_t e = s + k.size();
      if (s > 0 && isIdentByte(static_cast<unsigned char>(text[s - 1]))) continue;
      if (e < text.size() && isIdentByte(static_cast<unsigned char>(text[e]))) continue;
      out.push_back({s, e, rule});
    }
  }
  return out;
}

// Each bound is the last number of its chapter, so the bounds must be in ascending order. With
// bounds 100 and 200, "150.9" is read as 150, passes over 100 and yields index 1. A number above
// the last bound gives -1.
int icd9ChapterIndex(std::string_view code) {
  std::string c = text::AsciiUpper(text::TrimSpace(code));
  const auto& bounds = C().chapterBounds;
  if (c.empty() || bounds.empty()) return -1;
  if (c[0] == 'E') return 101;
  if (c[0] == 'V') return 100;
  int n = 0, digits = 0;
  while (digits < 3 && digits < static_cast<int>(c.size()) && text::IsAsciiDigit(static_cast<unsigned char>(c[digits]))) {
    n = n * 10 + (c[digits] - '0');
    ++digits;
  }
  if (digits == 0) return -1;
  for (size_t i = 0; i < bounds.size(); ++i)
    if (bounds[i] >= n) return static_cast<int>(i);
  return -1;
}

std::vector<neighborKw> neighborsExcluding(const std::vector<docKwHit>& hits, std::string_view name) {
  auto chapterOf = [](std::string_view cond) {
    auto it = conditionCodes.find(std::string(cond));
    return it == conditionCodes.end() ? -1 : icd9ChapterIndex(it->second.Codice);
  };
  int own = chapterOf(name);
  std::vector<neighborKw> out;
  for (const auto& h : hits) {
    if (h.rule == name) continue;
    // Two chapters count as different only when both are known. A condition without a usable code
    // gives false, and its neighbours then narrow the window only across a comma.
    int ch = own < 0 ? -1 : chapterOf(h.rule);
    out.push_back({h.start, h.end, own >= 0 && ch >= 0 && ch != own});
  }
  return out;
}

std::pair<size_t, size_t> clampWindowByNeighborKeywords(std::string_view text, size_t s, size_t t, size_t ks,
                                                        size_t ke, const std::vector<neighborKw>& neighbours,
                                                        int bias) {
  if (neighbours.empty()) return {s, t};
  long R = -1, L = -1;
  for (const auto& nb : neighbours) {
    // A neighbour ending after the keyword starts is either to its right or overlapping it, and
    // the next test drops the overlapping ones. R ends up as the nearest start on the right, L as
    // the nearest end on the left.
    if (ks < nb.end) {
      if (nb.start < ke) continue;
      if (R >= 0 && R <= static_cast<long>(nb.start)) continue;
      if (clauseBreakIn(text, ke, nb.start, false)) continue;
      // Without a comma in between, a neighbour from the same or an unknown chapter is ignored,
      // since its words may belong to the same diagnosis.
      if (!hasComma(text, ke, nb.start) && !nb.crossChapter) continue;
      R = static_cast<long>(nb.start);
    } else {
      if (L >= 0 && static_cast<long>(nb.end) <= L) continue;
      if (clauseBreakIn(text, nb.end, ks, false)) continue;
      if (!hasComma(text, nb.end, ks) && !nb.crossChapter) continue;
      L = static_cast<long>(nb.end);
    }
  }
  size_t ns = s, nt = t;
  if (L >= 0) {
    // With ks 40, L 20 and bias 10 the cut falls at 35 instead of the plain midpoint 30, leaving
    // more of the gap to the left diagnosis. If L were 36 the sum would give 43, so the cut is
    // held at 40 to keep the keyword whole.
    long m = (static_cast<long>(ks) + L + bias) / 2;
    m = std::min(m, static_cast<long>(ks));
    if (m > static_cast<long>(s)) ns = static_cast<size_t>(m);
  }
  if (R >= 0) {
    long m = (static_cast<long>(ke) + R + bias) / 2;
    // The same bias moves the right cut to the right as well: ke 50 and R 70 give 65. The lower
    // limit ke matters when the bias is negative.
    m = std::max(m, static_cast<long>(ke));
    if (m < static_cast<long>(t)) nt = static_cast<size_t>(m);
  }
  return {ns, nt};
}

kwOwnerLookup::kwOwnerLookup(const std::vector<kwOwner>& owners) : owners_(&owners) {
  first_.reserve(owners.size());
  for (size_t i = 0; i < owners.size(); ++i) {
    const std::string& kw = owners[i].kw;
    // An empty keyword could never match, as the search looks up pieces of at least one byte.
    if (kw.empty()) continue;
    first_.try_emplace(kw, i);  // of two equal keywords the earlier entry always wins
    maxLen_ = std::max(maxLen_, kw.size());
  }
}

int closestKwOwnerWith(std::string_view text, size_t p, size_t e, const kwOwnerLookup& owners, size_t w, int bias,
                       bool (*gapEndsClause)(std::string_view gap)) {
  // With p 100, e 105 and w 50 the search covers bytes 50 to 154, and a keyword must lie wholly
  // inside.
  size_t lo = p > w ? p - w : 0;
  size_t hi = std::min(e + w, text.size());
  if (lo > hi || owners.first_.empty()) return -1;
  // Every word-bounded occurrence of a keyword inside [lo, hi) starts after a non-word byte and
  // ends before one: look those pieces of the text up, as (entry, start, end).
  struct hit {
    size_t entry, start, end;
  };
  std::vector<hit> hits;
  for (size_t q = lo; q < hi; ++q) {
    if (q > 0 && isIdentByte(static_cast<unsigned char>(text[q - 1]))) continue;
    // No piece longer than the longest keyword can match, which bounds the work at each starting
    // byte.
    size_t last = std::min(hi, q + owners.maxLen_);
    for (size_t r = q + 1; r <= last; ++r) {
      if (r < text.size() && isIdentByte(static_cast<unsigned char>(text[r]))) continue;
      if (auto it = owners.first_.find(text.substr(q, r - q)); it != owners.first_.end())
        hits.push_back({it->second, q, r});
    }
  }
  // The entries in index order, each one's occurrences in text order.
  std::sort(hits.begin(), hits.end(),
            [](const hit& a, const hit& b) { return a.entry != b.entry ? a.entry < b.entry : a.start < b.start; });
  // The start value lets a distance of exactly w + bias still be accepted, the most that a hit on
  // the right can cost.
  long best = static_cast<long>(w) + bias + 1;
  int result = -1;
  for (const auto& [entry, os, oe] : hits) {
    long dist;
    if (os <= p && oe >= e) {
      dist = 0;
    } else if (oe > p && os < e) {
      continue;
    } else if (os >= e) {
      if (gapEndsClause(text.substr(e, os - e))) continue;
      // With bias 10, a keyword 5 bytes to the right costs 15 and loses to one 12 bytes to the
      // left.
      dist = static_cast<long>(os - e) + bias;
    } else {
      if (gapEndsClause(text.substr(oe, p - oe))) continue;
      dist = static_cast<long>(p - oe);
    }
    // The strict comparison keeps the first of equal distances, which is why the hits had to be
    // sorted by entry and then by position.
    if (dist < best) {
      best = dist;
      result = (*owners.owners_)[entry].idx;
    }
  }
  return result;
}

// Builds a lookup for this one call. Callers that search the same owners repeatedly should keep a
// kwOwnerLookup and use the other overload.
int closestKwOwnerWith(std::string_view text, size_t p, size_t e, const std::vector<kwOwner>& owners, size_t w,
                       int bias, bool (*gapEndsClause)(std::string_view gap)) {
  return closestKwOwnerWith(text, p, e, kwOwnerLookup(owners), w, bias, gapEndsClause);
}

int closestKwOwnerInClause(std::string_view text, size_t p, size_t e, const std::vector<kwOwner>& owners, size_t w,
                           int bias) {
  // A comma ends the clause here, along with a line break, full stop or semicolon, so an owner
  // beyond a comma is not considered however near it is.
  return closestKwOwnerWith(text, p, e, owners, w, bias,
                            [](std::string_view gap) { return clauseBreakIn(gap, 0, gap.size(), true); });
}

}  // namespace breluna::engine
