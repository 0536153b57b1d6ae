// Etiology-chain dedup: earlier steps write a cause into the label of its consequence
// ("Nefropatia (in diabete mellito (da obesità))"); a condition that only restates such a cause
// ("Diabete mellito", "Obesità di II grado") is then dropped, since the chain already names it.
//
//   auto kept = applyEtiologyChainDedup(profile.Condizioni);   // run through runTrackedPass
#pragma once
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Stage 1 of the module: compiles the chain pattern; a pattern that does not compile stops the start.
startup::LoadResult initEtiologyChainDedup();

// The list without the conditions whose lower-cased label begins with a cause named in some
// label's "(in …)" / "(da …)" chain (nested chains included), unless that label itself carries
// the cause after "(" or " in ". Lists of at most one condition, and lists without chains, come
// back unchanged. A kept condition whose label opens with a dropped disease's first word and tells
// that disease with «(in …)» (the disease with its complication) takes the disease's
// first-diagnosis date when it is earlier than its own. The input is not modified.
std::vector<ProfiloCondizione> applyEtiologyChainDedup(const std::vector<ProfiloCondizione>& conds);

}  // namespace breluna::engine
