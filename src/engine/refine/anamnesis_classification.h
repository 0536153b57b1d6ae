// History or active: the anamnesis classification of compose_config.json applied to one
// condition, with the course class of the chronic-state models and the source of its invalidity
// percentage deciding how long a last mention keeps it active.
#pragma once
#include "engine/knowledge/compose_config.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// True when the condition belongs to the history, false when it is active. Callers pass the
// condition's own gravity; the recency window ends at `now`, the analysis's. `profile`, when
// given, is the condition's own: its percentage is then the estimate's (a hearing loss graded by
// the thresholds the reports measured), not the one its code alone gives.
bool IsAnamnesisCond(const ProfiloCondizione& c, int gravity, Time now, const ClinicalProfile* profile = nullptr);

// The months within which a last mention keeps a condition active: 0 for no window, -1 for a
// condition that never decays to history (chronic, or with a percentage from the DM 1992 table
// or the catalogue, read on `profile` when given).
int recencyWindowMonths(const ProfiloCondizione& c, const AnamnesisClassificationConfig& cfg,
                        const ClinicalProfile* profile = nullptr);

}  // namespace breluna::engine
