#include "engine/scores/scale_consistency.h"

#include <cmath>

#include "common/log.h"
#include "common/msgfmt.h"

namespace breluna::engine {

int scoreOriginAuthority(const std::string& origine) {
  static const std::map<std::string, int> kAuthority = {{"misurato", 5},       {"calcolato_lab", 4},
                                                        {"inferito_diagnosi", 3}, {"inferito_proxy", 2},
                                                        {"inferito_testo", 1}};
  auto it = kAuthority.find(origine);
  return it != kAuthority.end() ? it->second : 0;
}

std::string scaleConsistencyExpectedRange(const std::string&, const std::string& scaleA, const std::string& scaleB,
                                          const std::vector<ScaleEquivalence>& rows, int a, int b) {
  for (const auto& r : rows)
    if (r.A == a)
      return Sprintf("%s=%d → %s atteso [%d,%d], ottenuto %d", scaleA, a, scaleB, static_cast<int>(r.BMin),
                     static_cast<int>(r.BMax), b);
  return Sprintf("%s=%d non trovato in tabella equivalenza", scaleA, a);
}

std::vector<ScaleConsistencyWarning> EnforceScaleConsistency(std::map<std::string, ScoreClinico>& scores) {
  std::vector<ScaleConsistencyWarning> out;
  for (const auto& [key, pair] : scaleConsistencyPairs()) {  // std::map: key byte order
    auto ia = scores.find(pair.ScaleA), ib = scores.find(pair.ScaleB);
    if (ia == scores.end() || ib == scores.end()) continue;
    const int a = static_cast<int>(std::round(ia->second.Valore));  // halves away from zero
    const int b = static_cast<int>(std::round(ib->second.Valore));
    bool agrees = false;
    for (const auto& r : pair.Equivalence)
      if (r.A == a && r.BMin <= b && b <= r.BMax) agrees = true;
    if (agrees) continue;
    ScaleConsistencyWarning w{key, pair.ScaleA, pair.ScaleB, ia->second.Valore, ib->second.Valore,
                              ia->second.Origine, ib->second.Origine, "", "", ""};
    const int authA = scoreOriginAuthority(w.OriginA), authB = scoreOriginAuthority(w.OriginB);
    w.ExpectedRange = scaleConsistencyExpectedRange(pair.Source, pair.ScaleA, pair.ScaleB, pair.Equivalence, a, b);
    std::string outcome;
    if (authA == authB) {
      w.KeptScale = pair.ScaleA + "+" + pair.ScaleB;
      outcome = "stessa autorita', entrambi mantenuti";
    } else {
      w.KeptScale = authA > authB ? pair.ScaleA : pair.ScaleB;
      w.DroppedScale = authA > authB ? pair.ScaleB : pair.ScaleA;
      outcome = Sprintf("mantenuto %s, rimosso %s", w.KeptScale, w.DroppedScale);
    }
    log::Printf("WARN: scale inconsistency %s: %s=%v(%s) vs %s=%v(%s) — %s", key, pair.ScaleA, a, w.OriginA,
                pair.ScaleB, b, w.OriginB, outcome);
    if (!w.DroppedScale.empty()) scores.erase(w.DroppedScale);
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace breluna::engine
