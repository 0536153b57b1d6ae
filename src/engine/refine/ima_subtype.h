// Myocardial-infarction subtype: appends the type stated in the reports («NSTEMI di tipo 2») to
// the label of `infarto_miocardico`. Needs the documents attached:
//
//   ApplyIMASubtypeToLabel(&profile);   // «Infarto miocardico acuto (tipo 2)»
#pragma once
#include <string>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Stage 1: compiles the subtype expression; one that does not compile stops the start.
startup::LoadResult initIMASubtype();

void ApplyIMASubtypeToLabel(ClinicalProfile* profile);
// "1", "2" or empty: the last subtype written in the last report that states one. A "tipo N"
// with "diabet" between it and the infarction word belongs to the diabetes.
std::string detectIMASubtype(const ClinicalProfile& profile);

}  // namespace breluna::engine
