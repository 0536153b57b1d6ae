// Agreement of clinically equivalent scales in the score map (ECOG against Karnofsky): when both
// are present with values that the equivalence table of `score_conversions.json` does not allow
// together, the score of lower source authority is deleted and a WARN line is logged.
//
//   auto findings = EnforceScaleConsistency(profile.ScoreClinici);   // callers may drop them
//
// Runs right after the clinical scores are computed and again after the demographics recompute
// the extended scores. Without configured pairs nothing happens.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/knowledge/score_conversions.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// One disagreement found.
struct ScaleConsistencyWarning {
  std::string PairKey, ScaleA, ScaleB;
  double ValueA = 0, ValueB = 0;
  std::string OriginA, OriginB;
  std::string KeptScale;     // the scale kept, or "A+B" when both stay
  std::string DroppedScale;  // empty when both stay
  std::string ExpectedRange;
};

// Source authority of a score's Origine: "misurato" 5 … "inferito_testo" 1, anything else 0.
int scoreOriginAuthority(const std::string& origine);

// Pairs in key byte order; a scale deleted by one pair is absent for the following ones.
std::vector<ScaleConsistencyWarning> EnforceScaleConsistency(std::map<std::string, ScoreClinico>& scores);

// "A=a → B atteso [min,max], ottenuto b" for the first row of a, else "A=a non trovato in
// tabella equivalenza". `source` is the pair's bibliography, not part of the text.
std::string scaleConsistencyExpectedRange(const std::string& source, const std::string& scaleA,
                                          const std::string& scaleB, const std::vector<ScaleEquivalence>& rows,
                                          int a, int b);

}  // namespace breluna::engine
