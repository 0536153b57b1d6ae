// Functional scales of the patient. A structured health-record observation may carry a Barthel
// index, an MMSE, an ADL or an IADL score; matchCDA2Functional recognises the four by LOINC code
// or by the words of the observation's name and renders the score with its scale's maximum:
//
//   auto f = matchCDA2Functional("Indice di Barthel", "", "45");   // {"Barthel", "Barthel: 45/100", true}
//
// ExtractFunctionalVerbatim gathers the rendered functional-scale findings of a profile for the
// profile builder's stage pass; the miners behind it are not written yet, so it finds none.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct FunctionalCDA2Match {
  std::string Label;  // "Barthel", "MMSE", "ADL", "IADL"
  std::string Text;   // label, ": ", value, "/" maximum
  bool Matched = false;
};

// The scale of one observation, decided in the order Barthel, MMSE, ADL, IADL; codes are
// compared whole after trimming. Not matched (all empty) for an unknown scale or an empty value.
FunctionalCDA2Match matchCDA2Functional(std::string_view displayName, std::string_view code, std::string_view value);

// The functional-scale findings of a profile, each a scale name, a blank and its value ("MMSE
// 22/30"); empty when there is none. Reads the profile, changes nothing. Today it always
// returns an empty list.
std::vector<std::string> ExtractFunctionalVerbatim(const ClinicalProfile& profile);

}  // namespace breluna::engine
