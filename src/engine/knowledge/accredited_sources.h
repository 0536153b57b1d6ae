// Accredited-source enrichment: the administrative and legal phrasings that the accredited
// institutional tables (fonti_accreditate.h) give for a condition become keywords of that
// condition, so that the matcher recognises "cecità assoluta" or "esenzione 013" in a report.
//
// Runs once in the catalogue loading step, after the catalogue and before the keyword
// expanders, so that the expanders also write the variants of the added keywords. An added
// keyword is matched like the rule's own ones, under its anti-keywords and blocking modifiers,
// with no required context.
#pragma once
#include <map>
#include <string>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Added keyword (lower-cased) -> "<table short name> — <row voce>" of the first row that gave
// it. Filled by the enrichment; no analysis step reads it.
extern std::map<std::string, std::string> accreditedKeywordOrigin;

// Stage 1 of the module: empties the keyword-origin table and drops the accredited index, so
// that a new start builds both again.
startup::LoadResult initAccreditedSources();

// For each condition rule, in catalogue order: the keywords of its rows (in row order, then
// keyword order; repeats of the same text kept once, with the origin of the first row) are
// trimmed and lower-cased and appended to the rule's keywords unless empty or already held in
// any letter case. Logs "[fonti_accreditate] caricate: %d condition mapping, %d keyword,
// %d farmaci. %d keyword aggiunte al matcher." and never fails.
startup::LoadResult enrichFromAccreditedSources(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
