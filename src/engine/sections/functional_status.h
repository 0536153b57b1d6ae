// The functional-status paragraph of the decorso: at most one fixed Italian sentence (or one
// clinical score's description) per domain, in this order: mobility, cognition and senses, heart
// and lungs, oncology, psychiatry, dialysis, fractures, liver, recent surgery, multimorbidity,
// transportability. Within a domain the first line whose conditions the profile has decides,
// even when it then writes nothing, so a milder line never speaks for a graver condition. The sum
// of several conditions is said only as far as a score documents a limitation, and reports that
// state the patient autonomous («autonomo nelle ADL», «nessuna limitazione», ECOG 0) keep every
// line guessed from the diagnoses out.
//
//   std::string stato = assessFunctionalStatus(profile);   // "" when no line applies
//
// Everything here only reads the profile and the catalogue; the oncology windows end at the
// analysis's «now» (the profile's AnalysisNow), the surgery window at the profile's own latest date.
#pragma once
#include <string>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The paragraph: its sentences joined by ". " and closed by "."; "" when no line applies. A
// score description is used as written.
std::string assessFunctionalStatus(const ClinicalProfile& profile);

// Whether an oncologic condition is still current: its name holds an oncologic word, its label
// does not begin with "esiti di " (any case), and it was last mentioned within two years of now
// (or has no such date). `now` is the analysis's (the profile's AnalysisNow).
bool hasActiveOncoCond(const std::vector<ProfiloCondizione>& conditions, Time now);

// Whether a chemotherapy or radiotherapy is not only historical: its context names a year from
// four years back to next year, or names no year from thirty to five years back, counted from
// `now`'s year.
bool hasRecentOncoTherapy(const std::vector<ProfiloTerapia>& therapies, Time now);

// Whether a major operation is documented close to the latest date of the profile: a major
// procedure, and a dated narrative section within six months of the latest condition or section
// date that speaks of surgery. Undated sections never count; false without any date.
bool hasRecentMajorSurgery(const ClinicalProfile& profile);

}  // namespace breluna::engine
