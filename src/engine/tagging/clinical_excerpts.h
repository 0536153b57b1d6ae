// Once the matcher has accepted a keyword, the tagger needs the date the report gives to that
// finding and a readable excerpt around it: the clinical date nearest to a keyword in its
// sentence, the excerpt builders, the cut of a text at a sentence end, the word-bounded search
// for therapies and procedures, and the cancer phrase used as the label of oncologic conditions.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/keyword_index.h"

namespace breluna::engine {

// The date nearest to the keyword [k, k+n) in its sentence, at month precision (first day of
// the month, 1 January for a bare year), UTC; the zero time when there is none. The structural
// breaks of the prepared text (PreparedText::boundaries, ascending) bound the sentence too: the
// rows of a table the preparation put on one line keep each its own date, never a neighbour
// row's.
Time dateNearKeyword(std::string_view lower, size_t k, size_t n, std::span<const size_t> breaks = {});
// The text before q ends with the day article "il" or "giorno".
bool precededByDayArticle(std::string_view text, size_t q);
// The line holding q (at most 300 bytes centred on q); empty when q is outside the text.
std::string extractLineAt(std::string_view text, size_t q);
// About `width` bytes around the first occurrence of the keyword (case-insensitive), on one line.
std::string extractContext(std::string_view text, std::string_view keyword, size_t width);
// The windows around every occurrence of the keywords (at most 6 per keyword), merged, joined
// with " | " and cut to `maximum` bytes.
std::string extractAllContextsMultiLower(std::string_view source, std::string_view lower,
                                         const std::vector<std::string>& keywords, size_t width, size_t maximum);
// The same, the lower-cased keywords' occurrences read from one scan of `lower`: lowerIds[i] is
// the number of keywords[i] lower-cased in the scan's index (UINT32_MAX: searched directly).
std::string extractAllContextsMultiLower(std::string_view source, std::string_view lower,
                                         const std::vector<std::string>& keywords, size_t width, size_t maximum,
                                         const KeywordHits& hits, std::span<const uint32_t> lowerIds);
// At most m characters, cut at a sentence end or a blank in the second half when possible.
std::string truncateAtSentence(std::string_view text, size_t m);
// The first occurrence of the term with no word byte on either side, or -1.
long indexWithWordBoundary(std::string_view text, std::string_view term);
// The cancer phrase of a text ("Carcinoma del colon"), plans, connectives and trailing personal
// names removed; the first phrase the text states of the patient (present or over), never a
// relative's, a denied or a planned one, and, for a condition of one organ («neoplasia_mammella»),
// one that names that organ; empty when the text names none.
std::string ExtractCancerPhrase(std::string_view text, std::string_view name);
std::string stripTrailingProperName(std::string_view phrase);

}  // namespace breluna::engine
