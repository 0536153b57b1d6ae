// DM strength: how strong each certificate candidate that the DM 5/2/1992 table makes
// invalidating is (its percentage, how long it has lasted, how well it is documented, whether a
// specialist wrote it), and the dynamic cap that decides how many codes without a decree entry
// may stay among the primary certificate codes: the more strong invalidating candidates there
// are, the fewer slots the others get.
//
//   int s = DMStrengthScore(pct, cond);
//   auto cap = CapDinamicoTopN(n, isDM, strength, 5);   // cap.kept: indices made primary
//
// `dm_strength.json` is read into dmStrengthConfig by the module's start-up step and only read
// afterwards, without locks. Without it every strength is 0 and the cap keeps at most two codes
// without a decree entry ("fallback_static"), unless there is no invalidating candidate at all.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// One band: the first band (in document order) whose minimum the value reaches gives the weight.
struct dmStrengthBand {
  int Min = 0;
  int Weight = 0;
  std::string Label;
};

struct dmCapRule {
  int IfFortiGte = 0;  // 0 sets no condition on the count
  int IfMedieGte = 0;
  bool Default = false;
  int MaxNonDM = 0;
  std::string Label;
};

struct dmStrengthConfig {
  std::vector<dmStrengthBand> Severity;    // by DM 1992 percentage
  std::vector<dmStrengthBand> Chronicity;  // by months since the reference date
  std::vector<dmStrengthBand> Evidence;    // by Confidence 0-100
  int MultiSourceBoostConfidence = 0;
  std::vector<std::string> SpecialistPrefixes;
  int SpecialistWeight = 0;
  int ForteMin = 0;
  int MediaMin = 0;
  std::vector<dmCapRule> CapRules;
  int GraceTotalDMLe = 0;
};

extern dmStrengthConfig dmStrength;  // empty when the document did not load

// Reads the document and logs "[dm_strength] caricato: %d severity bands, %d chronicity, %d
// evidence, %d specialist prefixes, %d cap rules". One that does not parse or decode is a
// document failure (the step logs "[dm_strength] parse error: %v (cap dinamico disabilitato)")
// and leaves the configuration empty.
startup::LoadResult loadDMStrength(const jsondoc::Source& docs = {});

// Whole months (of 30.4375 days) from t to now; 0 when t is the zero time or later than now.
int monthsSince(Time t, Time now);

// The strength of a condition whose DM 1992 percentage is pct: severity + chronicity + evidence,
// plus the specialist bonus once when a derivation comes from an authoritative report type.
// 0 for a negative pct. The chronicity is measured up to `now`.
int DMStrengthScore(int pct, const ProfiloCondizione& cond, Time now);

// "forte", "media" or "debole" for a strength, by the document's thresholds.
std::string DMStrengthBand(int strength);

struct DMStrengthOf {
  int Strength = 0;
  std::string Band;
  int Pct = 0;
};

struct CapResult {
  std::vector<int> kept;  // candidate order
  bool capped = false;
  int maxNonDM = 0;
  std::string rule;
  int forti = 0, medie = 0, deboli = 0, totalDM = 0;
};

// Chooses, among candidates 0..n-1 already in ranking order, at most topN primary ones: every
// invalidating candidate, and candidates without a decree entry up to the cap of the first
// matching rule. No invalidating candidate at all (within the grace) keeps the first topN.
CapResult CapDinamicoTopN(int n, const std::function<bool(int)>& isDM,
                          const std::function<DMStrengthOf(int)>& strength, int topN);

}  // namespace breluna::engine
