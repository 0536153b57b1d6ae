// Which catalogue conditions are tumours, by their names: the oncology passes and the invalidity
// look-up treat the same names as oncologic.
#pragma once
#include <string_view>

namespace breluna::engine {

// "neoplasia_…" or one of the 15 named tumours (linfoma, mieloma, melanoma …); exact and
// case-sensitive.
bool isOncologicCondName(std::string_view name);

// The name whose rows (staging figures, markers, the score that stages it, the decree's voices) a
// tumour reads: a solid tumour the catalogue names by its organ («neoplasia_mammella»,
// «melanoma», «carcinoma_uroteliale» …) reads those of the active tumour, "neoplasia_attiva";
// any other name is its own.
std::string_view tumourRowsOf(std::string_view name);

// Whether a lower-cased sentence that tells a tumour as past keeps it going all the same: a
// course still given («tuttora», «in terapia con», «in corso») or a relapse or spread the words
// do not deny («recidiva nel 2024», but not «senza recidive»).
bool TumoreInCorsoNellaFrase(std::string_view lowerSentence);

}  // namespace breluna::engine
