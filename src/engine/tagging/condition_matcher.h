// The in-context condition matcher: is one catalogue condition asserted in one document, and
// where?
//
// For a condition rule it looks for the rule's keywords in the lower-cased text and accepts the
// first occurrence that survives a fixed chain of guards, in this order: combining prefix and
// word boundaries, a question or a " vs " comparison, anti-sections, negation before the term,
// reference intervals, organs of another condition, qualifiers that make it another condition,
// negation in the sentence, uncertainty, family history, hypothetical and institutional context,
// negation after the term, blocking modifiers, anti-keywords and, last, the required context.
// Keywords are tried in rule order and each keyword's occurrences left to right, so a keyword
// listed first wins over a later one that occurs earlier in the text.
//
//   MatchResult m = matchConditionCtxLayoutSez(src, lower, ranges, doc.Layout, rule, tnm, spans);
//   if (m.Found) addTag(rule.Nome, m.Keyword, m.Offset);
//
// The matcher only reads: it never fails, a missing vocabulary leaves its guard inert, and
// offsets are clamped to the text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/tagging/anti_sections.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_index.h"
#include "engine/tagging/tnm_parser.h"

namespace breluna::engine {

// One headed section of a document: [start, end) byte offsets in the lower-cased text.
struct sectionSpan {
  std::string nome;
  size_t start = 0;
  size_t end = 0;
};

struct MatchResult {
  bool Found = false;
  std::string Keyword;  // as written in the rule
  long Offset = -1;     // byte offset in the lower-cased text
  // A tumour of an organ the report concludes free of disease («libero da malattia», «non
  // evidenza di malattia»): found only when no occurrence of it is under way, and then the
  // patient's past tumour, which keeps the organ and the year its own sentence writes.
  bool FreeOfDisease = false;
};

// source: the prepared text in its own case (only for sentence ends; ignored when its length
// differs from lower's). ranges: anti-sections, then the header and footer zones. layout: "" means
// "default". spans: the document's headed sections, possibly empty. hits: optional occurrences of
// the catalogue keywords found in one scan of `lower` (a keyword it did not index is searched
// directly); the result is the same with or without it. breaks: the structural line breaks of
// the prepared text (ascending), when known: a denial never reaches across one into the next line
// («Allergie: nessuna» above a line of its own), unless its line is a heading ending in a colon
// that introduces the lines below («Nega:»).
MatchResult matchConditionCtxLayoutSez(std::string_view source, std::string_view lower,
                                       const std::vector<SectionRange>& ranges, std::string_view layout,
                                       const conditionRule& rule, const tnmResult& tnm,
                                       const std::vector<sectionSpan>& spans, const KeywordHits* hits = nullptr,
                                       const std::vector<size_t>* breaks = nullptr);

// The same in the default layout without section spans, so the assertive-section exception never
// applies. Order notes pass the trimmed, lower-cased note as both texts and no ranges.
MatchResult matchConditionCtx(std::string_view source, std::string_view lower,
                              const std::vector<SectionRange>& ranges, const conditionRule& rule,
                              const tnmResult& tnm, const KeywordHits* hits = nullptr);

// The clauses of `lower` that tell of a tumour of another organ than the tumour whose keyword
// stands at `at`, as [start, end) ranges: a clause that names a malignancy and only organs the
// keyword's own clause does not name, and the clauses of state words alone that follow it in the
// same line («...; in remissione completa.»). Empty when the keyword's clause names no organ.
std::vector<std::pair<size_t, size_t>> ClausesOfOtherTumours(std::string_view lower, size_t at);

}  // namespace breluna::engine
