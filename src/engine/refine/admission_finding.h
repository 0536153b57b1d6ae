// Findings of a stay's acute phase: what a discharge letter tells of the days in hospital (the
// mass effect and midline shift of the admission scan, the weakness of the stay, the blood loss of
// the operation corrected by a transfusion) belongs to that event. The event keeps its own
// condition (the haematoma, the fracture, the operation); the finding is no lasting disease of the
// patient once a later report sees the patient without it. Any other finding is the stay's when
// its sentence dates it to a day of the stay and tells it arose then («complicato da delirium in
// 2a giornata», «in terza giornata episodio di …»).
//
//   auto kept = ApplyAdmissionFindingFilter(profile.Condizioni, profile.Referti);   // runTrackedPass
//
// A finding stays when any report writes it as lasting («esiti», «residua», «persistente»,
// «cronica»), when a report other than a discharge letter names it, or when no report dated after
// the stay exists to show the patient without it: an unsure drop would cost the physician a real
// impairment.
#pragma once
#include <vector>

#include "engine/model/filtered_conds.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/record.h"

namespace breluna::engine {

// The survivors in input order, in a new list; the input is not modified. Each drop is logged.
std::vector<ProfiloCondizione> ApplyAdmissionFindingFilter(const std::vector<ProfiloCondizione>& conds,
                                                           const std::vector<RefertoAnnotato>& referti);

// Whether the condition is such a finding of a stay, by the rules above.
bool isAdmissionOnlyFinding(const ProfiloCondizione& c, const std::vector<RefertoAnnotato>& referti);

}  // namespace breluna::engine
