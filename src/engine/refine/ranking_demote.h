// Ranking demotion: lowers the certificate ranking score of conditions that take primary
// certificate slots without counting in the DM 5/2/1992 table (essential hypertension,
// dyslipidaemia, cataract and the like), so that invalidating conditions move up.
//
// `ranking_demote.json` maps a condition name to the percentage by which its score drops. A
// condition without a factor is still halved when its code is one the decree has no entry for,
// unless a curated percentage (variant override or catalogue reference) says it counts:
//
//   score = applyRankingDemoteFull(score, cond);
//
// Filled by the module's start-up step and only read afterwards, without locks.
#pragma once
#include <map>
#include <optional>
#include <string>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Trimmed, lower-cased condition name -> factor 0..100; absent when the document did not load.
extern std::optional<std::map<std::string, int>> rankingDemoteFactors;

// Reads the document and logs "[ranking_demote] loaded: %d entries". One that does not parse or
// decode is a document failure (the step logs "[ranking_demote] parse error: %v") and leaves no
// table. Entries with an empty name or a factor outside 0..100 are dropped.
startup::LoadResult loadRankingDemote(const jsondoc::Source& docs = {});

// The score after demotion. A score of 0 or less comes back unchanged; a factor f > 0 gives
// (100 - f) * score / 100; otherwise a code under a no-DM prefix without a curated percentage
// halves it.
int applyRankingDemoteFull(int score, const ProfiloCondizione& cond);

}  // namespace breluna::engine
