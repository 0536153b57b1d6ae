// Label-rule filters of the profile builder: they drop conditions that the reports mention
// without establishing them, using the word lists of the label agreement rules.
//
//   conds = ApplyDirectEvidenceFilter(conds, contextsOfAllConditions);  // organ damage unproven
//   conds = ApplyResolvedTemporalFilter(conds);  // transient or operated, context says it is over
//   conds = ApplyUncertaintyFilter(conds);       // every source phrases it as a suspicion
//
// Each returns the survivors, unchanged and in their order, in a list of its own and leaves the
// list it was given as it was; with its tables empty it returns the list as given. The builder
// wraps each call with runTrackedPass, which records the removals.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Drops a condition that has direct-evidence markers when none occurs in `corpus` (plain
// substring on the lower-cased corpus). Conditions without markers always stay.
std::vector<ProfiloCondizione> ApplyDirectEvidenceFilter(const std::vector<ProfiloCondizione>& conditions,
                                                         std::string_view corpus);

// Drops an eligible condition whose context holds a resolved pattern and no activity marker.
// With the annotated record of the reports, the context read is the sentences of the record's
// own mentions of the condition, as the tagger bounded them: a list of current problems printed
// beside a list of problems over («Problemi attivi: ulcera gastrica … Problemi risolti: …») keeps
// its items. The tag's context is read only for a condition the record does not name.
std::vector<ProfiloCondizione> ApplyResolvedTemporalFilter(const std::vector<ProfiloCondizione>& conditions,
                                                           const std::vector<RefertoAnnotato>& referti = {});

// Drops a blocked condition when it has at least one snippet (context, verbatim phrases) and
// every one is uncertain. A condition with no snippet stays.
std::vector<ProfiloCondizione> ApplyUncertaintyFilter(const std::vector<ProfiloCondizione>& conditions);

// A marker of uncertainty governs one of the keywords in the snippet; a pathology cue in the
// text or report type neutralises the "compatibile con" markers.
bool snippetIsUncertain(std::string_view text, std::string_view reportType, const std::vector<std::string>& keywords);

// The marker at `markerPos` and some keyword of the lower-cased `text` lie in one clause: no ";"
// and no ". " between them. True with no keywords or when no keyword occurs in the text.
bool stessaProposizione(std::string_view text, size_t markerPos, const std::vector<std::string>& keywords);

}  // namespace breluna::engine
