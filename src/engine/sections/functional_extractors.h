// Functional scales of the patient. A structured health-record observation may carry a Barthel
// index, an MMSE, an ADL or an IADL score; matchCDA2Functional recognises the four by LOINC code
// or by the words of the observation's name and renders the score with its scale's maximum:
//
//   auto f = matchCDA2Functional("Indice di Barthel", "", "45");   // {"Barthel", "Barthel: 45/100", true}
#pragma once
#include <string>
#include <string_view>

namespace breluna::engine {

struct FunctionalCDA2Match {
  std::string Label;  // "Barthel", "MMSE", "ADL", "IADL"
  std::string Text;   // label, ": ", value, "/" maximum
  bool Matched = false;
};

// The scale of one observation, decided in the order Barthel, MMSE, ADL, IADL; codes are
// compared whole after trimming. Not matched (all empty) for an unknown scale or an empty value.
FunctionalCDA2Match matchCDA2Functional(std::string_view displayName, std::string_view code, std::string_view value);

}  // namespace breluna::engine
