// Functional-scale phrases found in the reports («EDSS 3.5», «NYHA III») appended to the stage of
// the condition they measure, by a built-in table of scale → condition-name substrings.
//
//   ApplyVerbatimScoresToCondStadio(conds, {"EDSS 3.5"});
//   // the first condition whose name contains "sclerosi_multipla" or "sm_remittente" gets
//   // the stage «EDSS 3.5» (or «…, EDSS 3.5» after a stage it already has)
//
// A stage that already names the scale is left alone; the result is re-cased for display.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Stage 1: compiles the score-phrase expression.
startup::LoadResult initScoreToCondStadio();

// (name, value) of a phrase "NAME VALUE" (the name starts with a letter); two empty strings
// when it does not have that shape.
std::pair<std::string, std::string> parseScoreLabel(const std::string& phrase);

// Edits the Stadio modifier of conditions; nothing happens without conditions or phrases.
void ApplyVerbatimScoresToCondStadio(std::vector<ProfiloCondizione>& conditions, const std::vector<std::string>& phrases);

}  // namespace breluna::engine
