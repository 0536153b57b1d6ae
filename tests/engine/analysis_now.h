// The analysis's «now» in tests: the engine never reads the clock, so a test dates the profile or
// the call itself.
//
//   GenerateFallbackAnamnesi(At(kToday, profile));   // the profile of an analysis run on kToday
#pragma once
#include "common/timeutil.h"
#include "engine/model/profilo_clinico.h"

namespace breluna {

// The day tests are dated from unless they give their own: 15 June 2026, local midnight.
inline const Time kToday = *MakeDate(2026, 6, 15);

namespace engine {
// The profile as an analysis run at `now` hands it to the texts and the certificate aids.
inline ClinicalProfile At(Time now, ClinicalProfile p) {
  p.AnalysisNow = now;
  return p;
}
}  // namespace engine

}  // namespace breluna
