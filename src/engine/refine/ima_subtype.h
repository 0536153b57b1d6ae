// Myocardial-infarction subtype: appends the type stated in the reports («NSTEMI di tipo 2») to
// the label of `infarto_miocardico`. It reads the annotated record, so a type written of a
// relative's or of an excluded infarction names none:
//
//   ApplyIMASubtypeToLabel(&profile, referti);   // «Infarto miocardico acuto (tipo 2)»
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/record.h"

namespace breluna::engine {

// Stage 1: compiles the subtype expression; one that does not compile stops the start.
startup::LoadResult initIMASubtype();

void ApplyIMASubtypeToLabel(ClinicalProfile* profile, const std::vector<RefertoAnnotato>& referti);
// "1", "2" or empty: the last subtype written in the last report that states one of the
// patient's infarction. A "tipo N" with "diabet" between it and the infarction word belongs to the
// diabetes.
std::string detectIMASubtype(const std::vector<RefertoAnnotato>& referti);

}  // namespace breluna::engine
