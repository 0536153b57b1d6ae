// Which catalogue conditions are tumours, by their names: the oncology passes and the invalidity
// look-up treat the same names as oncologic.
#pragma once
#include <string_view>

namespace breluna::engine {

// "neoplasia_…" or one of the 14 named tumours (linfoma, mieloma, melanoma …); exact and
// case-sensitive.
bool isOncologicCondName(std::string_view name);

// The name whose rows (staging figures, markers, the score that stages it, the decree's voices) a
// tumour reads: a solid tumour the catalogue names by its organ («neoplasia_mammella»,
// «melanoma», «carcinoma_uroteliale» …) reads those of the active tumour, "neoplasia_attiva";
// any other name is its own.
std::string_view tumourRowsOf(std::string_view name);

}  // namespace breluna::engine
