// Conversions between equivalent clinical scales, from `score_conversions.json`: the Karnofsky
// ranges that correspond to each ECOG grade (the clinical scores derive an ECOG value from a
// Karnofsky value), the representative Karnofsky value of each ECOG grade, and the pairs of
// scales that must agree (the scale-consistency pass compares them):
//
//   for (const auto& r : kpsToEcogRanges()) if (kps >= r.KpsMin && kps <= r.KpsMax) ecog = r.Ecog;
//   if (auto it = scaleConsistencyPairs().find("ECOG_KPS"); it != scaleConsistencyPairs().end()) ...
//
// The document is optional: when it does not parse all three tables stay empty; a member that
// does not decode leaves only its own table empty.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct kpsToEcogRange {
  int KpsMin = 0;
  int KpsMax = 0;
  int Ecog = 0;
  std::string Descrizione;
};

struct ecogToKpsEntry {
  int Ecog = 0;
  int Kps = 0;
  std::string Descrizione;
};

struct ScaleEquivalence {
  double A = 0;
  double BMin = 0;
  double BMax = 0;
};

struct ScaleConsistencyPair {
  std::string Source;  // the bibliographic source (`_source`)
  std::string ScaleA;
  std::string ScaleB;
  std::vector<ScaleEquivalence> Equivalence;
};

// Knowledge step 23.
startup::LoadResult loadScoreConversions(const jsondoc::Source& docs = {});

const std::vector<kpsToEcogRange>& kpsToEcogRanges();
const std::vector<ecogToKpsEntry>& ecogToKpsEntries();
// Pair name → pair; members whose name begins with "_" are commentary.
const std::map<std::string, ScaleConsistencyPair>& scaleConsistencyPairs();

}  // namespace breluna::engine
