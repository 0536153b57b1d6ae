// The close of the condition table: conditions that ended up with the same ICD-9-CM code
// become one (the gravest, else the most specific name, survives and receives the others'
// sources and derivations), every condition gets its gravity and its primary derivation, a
// side is dropped where the condition cannot have one, and the table becomes the profile's
// ordered list Condizioni.
//
//   mergeByCode(w.conditions);
//   w.profile.Condizioni = conditionTableToList(w.conditions, w.gravityOverrides);
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The catalogue gravity of a name: its entry's gravity when above 0, else 1 (also for a
// satellite key, which names no catalogue entry).
int catalogueGravity(std::string_view name);

// Merges conditions that share a non-empty code; the table is walked in key order. The winner
// keeps its own dates, label, code and every other field; conditions without a code are never
// merged.
void mergeByCode(std::map<std::string, ProfiloCondizione>& conditions);

// Gravity (a resolved variant's override first), the one primary derivation (highest report
// authority, then longest phrase, then the earlier), no side on a condition that has none; the
// list sorted by name, then label for equal codes, else code.
std::vector<ProfiloCondizione> conditionTableToList(const std::map<std::string, ProfiloCondizione>& conditions,
                                                    const std::map<std::string, int>& gravityOverrides);

}  // namespace breluna::engine
