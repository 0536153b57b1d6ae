// Provenance merge: folds the sources and derivations of one condition into another without
// duplicates, for passes that fold two findings of the same disease into one.
//
//   mergeProvenance(kept, later);   // kept.Sorgenti and kept.Derivazioni grow; later is only read
#pragma once
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Appends, in order, each source of `other` not yet in target.Sorgenti and each derivation of
// `other` whose file and keyword pair the target does not carry yet (both counting what was
// appended so far). Duplicates already present in the target stay.
void mergeProvenance(ProfiloCondizione& target, const ProfiloCondizione& other);

}  // namespace breluna::engine
