// Emergency-department symptom filter: an emergency-department report codes the symptom of the
// visit (chest pain, dizziness, a fall). Taken over verbatim as an explicit ICD-9-CM condition it
// says nothing lasting unless another report corroborates it, so such a condition of the lowest
// gravity that rests on one emergency-department document only is dropped.
//
//   auto kept = ApplyTransientPSSymptomFilter(profile.Condizioni);   // run through runTrackedPass
#pragma once
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The survivors in input order, in a new list; the input is not modified. Each drop is logged.
std::vector<ProfiloCondizione> ApplyTransientPSSymptomFilter(const std::vector<ProfiloCondizione>& conds);

// True for a condition made from an explicit code ("icd9_explicit_…"), of gravity 1 or less,
// with exactly one source, that comes from an emergency-department document.
bool shouldDropTransientPSSymptom(const ProfiloCondizione& c);

// True when a derivation's report type or section, or else a source file name, says the
// condition comes from an emergency-department report.
bool isPSDocument(const ProfiloCondizione& c);

}  // namespace breluna::engine
