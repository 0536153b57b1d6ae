// The form of a condition label fit for a certificate: the catalogue's " NAS", bracketed
// laboratory thresholds and dangling treatment phrases come off.
//
//   cleanLabelForCertificate("Diabete mellito (HbA1c > 7%) trattato con") == "Diabete mellito"
#pragma once
#include <string>
#include <string_view>

namespace breluna::engine {

// A trailing " NAS" is cut; " - " becomes ", "; every bracketed group holding a comparison sign
// (< > = ≥ ≤) goes with the blanks before it; trailing punctuation and one trailing phrase such as
// " trattato con" or " intervento di" are cut until nothing changes. Never fails; may return "".
std::string cleanLabelForCertificate(std::string_view label);

}  // namespace breluna::engine
