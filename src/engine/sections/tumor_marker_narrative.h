// The one phrase in which certificate texts mention a raised serum tumour marker (CA 19-9, CEA,
// CA 125, AFP, PSA): only the markers above their upper bound, and, for a patient without an
// oncologic condition, only those at twice the bound or more; an oncologic family history adds a
// closing clause. The phrase starts in lower case and has no full stop: callers embed it.
//
//   std::string s = BuildTumorMarkerNarrativeText(profile);
//   // "rialzo del marcatore tumorale CEA 6 ng/ml, elevato"
#pragma once
#include <map>
#include <set>
#include <string>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// labs: canonical laboratory name ("CA_19_9", "CEA", "CA_125", "AFP", "PSA") to the stored value
// text, which the phrase quotes unchanged; present: the names of the patient's conditions. Adds
// to `reported` the name of every marker the phrase holds (and nothing else), so that a later
// list of laboratory findings can leave them out. "" when no marker qualifies.
std::string buildTumorMarkerNarrative(const std::map<std::string, std::string>& labs,
                                      const std::set<std::string>& present, std::set<std::string>& reported);

// Leaves out of `labs` the markers whose figure there is lower than an older one of the series
// (CA 19-9 112 then 38): a marker falling under treatment is no «rialzo», though still above its
// bound.
void dropFallingMarkers(const ClinicalProfile& profile, std::map<std::string, std::string>& labs);

// The phrase for a profile: its laboratory values (a name given twice: the later value), the
// names of its conditions and of its ticked checkboxes. "" when no marker qualifies.
std::string BuildTumorMarkerNarrativeText(const ClinicalProfile& profile);

}  // namespace breluna::engine
