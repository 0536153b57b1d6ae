// The exclusion resolver: a diagnosis one report explicitly excludes («tenderebbe ad escludere
// una embolia polmonare», «senza embolia polmonare», «embolia polmonare, esclusa») can still
// reach the profile from a suspicious mention elsewhere. Looking at the joined text of all the
// profile's documents, the resolver removes a condition whose catalogue keywords occur excluded
// and never in a clean affirmative mention (a hedged mention, «sospetta …», is neither). An
// exclusion counts only when its marker governs the keyword: a prefix marker separated from it
// by connectors alone, an immediate negation right before it, or a postfix marker right after.
//
//   ResolveExcludedDiagnoses(profile);   // after the profile carries its Documenti
//
// Removals are recorded as "diagnosi_esclusa"; certificate codes no condition carries any more
// leave CodiciICD9. The vocabulary is diagnosis_exclusion.json, read at start-up.
#pragma once
#include <functional>
#include <set>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/filtered_conds.h"

namespace breluna::engine {

struct DiagnosisExclusionConfig {
  int HedgeWindow = 0;
  int MinKeywordLen = 0;
  int PrefixGapMax = 0;
  std::vector<std::string> PrefixMarkers, ImmediatePrefixMarkers, PostfixMarkers, HedgeMarkers, NeverRemove;
  std::set<std::string> ConnectorTokens;  // lower-cased
};

const DiagnosisExclusionConfig& diagnosisExclusionConfig();

// Stage 2 loader (optional document); a bad document leaves everything empty and zero.
startup::LoadResult loadDiagnosisExclusion(const jsondoc::Source& docs = {});

// text: the lower-cased joined text.
bool diagnosisIsExcluded(std::string_view text, std::string_view condName);
bool kwIsExcludedAt(std::string_view text, size_t start, size_t end);
bool gapOnlyConnectors(std::string_view gap);
bool windowHasMarker(std::string_view text, size_t start, size_t end, size_t width, const std::vector<std::string>& markers);

// Shared with the resolved-state resolver. Reads each keyed list (empty entries dropped) and
// `connector_tokens` lower-cased into the set.
Status readMarkerLists(const Json& doc, std::span<const std::pair<const char*, std::vector<std::string>*>> lists,
                       std::set<std::string>& connectors);
// Every token of the trimmed gap (the pieces between
// the separators) is a connector; an empty gap qualifies.
bool gapIsConnectors(std::string_view gap, std::string_view separators, const std::set<std::string>& connectors);
// Some marker's last occurrence in the stretch is followed by connectors alone.
bool prefixMarkerGoverns(std::string_view stretch, const std::vector<std::string>& markers, std::string_view separators,
                         const std::set<std::string>& connectors);
// The stretch, without its leading spaces, tabs and commas, begins with one of the markers.
bool postfixMarkerFollows(std::string_view after, const std::vector<std::string>& markers);

// The keywords of the first catalogue rule of that exact name; nullptr when none.
const std::vector<std::string>* catalogueKeywords(std::string_view condName);

// Those keywords as the record is searched for them: trimmed, lower-cased, each once, none shorter
// than minRunes characters; empty when the rule is unknown.
std::vector<std::string> searchKeywords(std::string_view condName, int minRunes);

// Drops the conditions `drop` picks, records them under `filter`, and then keeps in CodiciICD9
// only the codes some remaining condition carries. Without a drop nothing changes.
void dropWholeTextConditions(ClinicalProfile& profile, const FilterPass& filter,
                              const std::function<bool(const ProfiloCondizione&)>& drop);

void ResolveExcludedDiagnoses(ClinicalProfile& profile);

}  // namespace breluna::engine
