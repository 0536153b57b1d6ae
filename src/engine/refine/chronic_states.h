// Chronic-state models: for acute conditions that the reports may describe as over (a pneumonia
// resolved, a stroke in its outcome) whether they are still active or only history, and for
// cyclic diseases (asthma, heart failure, IBD …) whether they are compensated or in a flare.
// The models come from `chronic_states.json`, loaded once at the first call of any reader below
// (a document that does not parse leaves no models, and every reader does nothing).
//
//   classifyState("polmonite", "esiti di polmonite")  // "history"
//   DecorsoClass("Asma")                               // "cronico"
//   applyChronicStates(conds);   // history -> SoloAnamnesi; cyclic states add a label suffix
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/profilo_clinico.h"
#include "engine/model/record.h"

namespace breluna::engine {

// "risolvibile" for a condition with a binary model, "cronico" for a cyclic or progressive one,
// "" otherwise; the name is trimmed and lower-cased first.
std::string DecorsoClass(std::string_view condName);

// The state the context gives a modelled condition (exact name): a history marker wins, then an
// active one, then the other states in byte order of their names, else the model's default.
// "" when the condition has no model.
std::string classifyState(std::string_view condName, std::string_view context);

// Binary history: SoloAnamnesi, gravity capped, "chronic_state:binary:history" on the first
// derivation. Cyclic: the state's label suffix (unless the label refuses that qualifier) and
// "chronic_state:cyclic:<state>" on the first derivation; a history state is also capped.
// With the annotated record, a cyclic phase holds only when the newest dated report that names
// the condition writes it. Edits the conditions in
// place and returns the same list.
std::vector<ProfiloCondizione>& applyChronicStates(std::vector<ProfiloCondizione>& conds,
                                                   const std::vector<RefertoAnnotato>* referti = nullptr);

}  // namespace breluna::engine
