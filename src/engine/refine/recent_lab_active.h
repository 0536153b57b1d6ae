// The clinical-thresholds document and the recent pathological laboratory override.
//
// A recent laboratory value in the severe range (HbA1c >= 8 %, eGFR <= 30, BNP >= 1000 …) shows
// that a condition is active now, whatever the wording of the reports: the override marks such a
// condition with the qualifier "lab_patologico_recente". The same document holds the coherence
// rules the hallucination guardrail reads (a "compensated" qualifier against a high BNP …).
//
//   applyRecentLabActiveOverride(conds, labs.retained);   // labs by canonical name
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct ThresholdRule {
  std::string CondPattern;
  std::string Lab;
  std::string Op;  // "<", ">", "<=", ">="; any other never holds
  double Threshold = 0;
  std::string QualifPattern;  // guardrail only
  std::string QualifNegate;   // guardrail only
};

// The two sections, in document order; both empty when the document did not parse.
extern std::vector<ThresholdRule> labPatologicoRecenteRules;
extern std::vector<ThresholdRule> hallucinationLabCoherenceRules;

// Stage 2 loader of clinical_thresholds.json (optional).
startup::LoadResult loadClinicalThresholds(const jsondoc::Source& docs = {});

// Whether value op threshold holds; false for an unknown op.
bool thresholdHolds(std::string_view op, double value, double threshold);

// For each condition, the first rule whose pattern occurs in its lower-cased name and whose
// laboratory value (exact canonical name, dated within the anamnesis recency window, converted to
// the canonical unit) passes the threshold adds "lab_patologico_recente" to its qualifiers, once.
// Only Modifiers.Qualificatori changes.
void applyRecentLabActiveOverride(std::vector<ProfiloCondizione>& conds,
                                  const std::map<std::string, ProfiloValore>& labs, Time now);

// Iron deficiency is no anaemia. An iron-deficiency anaemia that no report names as an anaemia
// (it was read from «sideropenia», «carenza marziale», an iron therapy or a low ferritin) is
// dropped when the reports say there is no anaemia («emoglobina nella norma», «senza anemia») or
// the newest haemoglobin is within range (its report's interval, else at least 13 g/dL); with a
// low or unknown haemoglobin it stays.
std::vector<ProfiloCondizione> DropIronDeficiencyWithoutAnaemia(const std::vector<ProfiloCondizione>& conds,
                                                                 const std::map<std::string, ProfiloValore>& labs);

}  // namespace breluna::engine
