// Which catalogue conditions are tumours, by their names: the oncology passes and the invalidity
// look-up treat the same names as oncologic.
#pragma once
#include <string_view>

namespace breluna::engine {

// "neoplasia_…" or one of the 14 named tumours (linfoma, mieloma, melanoma …); exact and
// case-sensitive.
bool isOncologicCondName(std::string_view name);

}  // namespace breluna::engine
