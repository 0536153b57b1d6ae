// Label/code agreement and sex restriction of the profile's conditions.
//
//   profile.Condizioni = ApplySexRestrictionFilter(profile.Condizioni, profile.Sesso);
//
// The rule document of this module (the codes that contradict a label, the codes restricted to
// one sex) is not loaded yet: until it is, no code is restricted and the filter keeps every
// condition.
#pragma once
#include <string_view>
#include <vector>

#include "engine/profile/profilo_clinico.h"

namespace breluna::engine {

// The conditions compatible with the patient's sex ("M" or "F"), in order; with an empty sex or
// without sex rules, the given list unchanged.
std::vector<ProfiloCondizione> ApplySexRestrictionFilter(const std::vector<ProfiloCondizione>& conds,
                                                         std::string_view sesso);

}  // namespace breluna::engine
