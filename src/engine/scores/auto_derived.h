// Whether a primary certificate code rests on a condition that the engine derived by one of
// its own rules (a complication routed, a laboratory inference, an implicit coverage, an
// inference from a therapy or procedure) rather than one read as written in a report. The
// profile builder computes the flag once, right after ranking the codes.
//
//   profile.HasAutoDerivedTop5 = HasAnyAutoDerivedInTop5(profile);
#pragma once
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// True when a rule tag of a derivation, lower-cased, begins with "complication_routing:",
// "lab_inference:", "implicit_coverage:" or "infer_from_", or when the condition carries an
// evidence text.
bool IsCondAutoDerived(const ProfiloCondizione& cond);

// True when some code marked primary belongs to an auto-derived condition; where several
// conditions share a code, the last of them in list order is the one examined. False without
// codes.
bool HasAnyAutoDerivedInTop5(const ClinicalProfile& profile);

}  // namespace breluna::engine
