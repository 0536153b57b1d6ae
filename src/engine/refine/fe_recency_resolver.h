// Ejection-fraction resolver: cardiac reports quote several ejection fractions taken at different
// times (a low one at an acute event, a higher one later). The pass collects every fraction written
// in the cardiac documents, dates each by the date its own sentence gives, else by the closest date
// on its left, takes the current one and brings it into the profile: `ResolvedFE`, the "FE n%" of
// heart-failure stages, a stale "acuto", the `LVEF` score and the cardiac phenotype. Discordant,
// undatable measurements are marked "ambigua" instead. A fraction the report denies, gives to a
// relative or only plans is not collected; one it quotes as past is kept among the measurements but
// is the current one only when nothing else is written. It reads the annotated record of the reports:
//
//   profile.Referti = BuildRecord(docs, tags);
//   ResolveCardiacFE(&profile);
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/record.h"

namespace breluna::engine {

// Stage 1: compiles the module's fixed expressions (dates, stage rewrite).
startup::LoadResult initFERecencyResolver();
// Stage 2 (optional document `fe_recency.json`): value patterns, markers and numbers. A pattern
// that does not compile is logged and skipped.
startup::LoadResult loadFERecency(const jsondoc::Source& docs = {});

void ResolveCardiacFE(ClinicalProfile* profile);
std::optional<ResolvedFE> ComputeResolvedFE(const ClinicalProfile& profile);
std::vector<FEPair> CollectFEPairs(const ClinicalProfile& profile);
// A cardiological report by its type, or by the markers its lower-cased text writes.
bool isCardiacReport(const RefertoAnnotato& r, std::string_view lowerText);
// The date written closest to the left of `pos`, within `maxDist` bytes.
std::pair<Time, bool> closestLeftDate(std::string_view text, int pos, int maxDist);
bool precededByRVContext(std::string_view text, int pos);
// ±140 bytes around the match, cut on character boundaries, white space collapsed and trimmed.
std::string feVerbatim(std::string_view text, int start, int end);
// The grade the sentence of the fraction at [start, end) writes for the systolic function
// («disfunzione sistolica moderata», «lievemente ridotta»): "lieve", "moderato", "severo", or
// empty when none or two different ones are written.
std::string writtenSystolicGrade(std::string_view text, size_t start, size_t end);
std::string replaceFEInStadio(std::string_view stadio, int value);
void removeAcutoIfStaleFE(ProfiloCondizione& c, const ResolvedFE& resolved);
void RecalcLVEFScoreFromResolved(ClinicalProfile& profile, const ResolvedFE& resolved);

}  // namespace breluna::engine
