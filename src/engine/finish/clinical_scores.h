// The profile's own clinical scores and stages: renal function (KDIGO), liver (MELD,
// Child-Pugh), lung (GOLD), heart (LVEF class, NYHA), bone (T-score), multiple sclerosis (EDSS),
// oncological performance (ECOG, Karnofsky), cognition (CDR or MMSE) and daily living (ADL),
// taken from the laboratory and scale values of the profile and the conditions present.
//
//   std::set<std::string> conds = {"scompenso_cardiaco"};
//   auto scores = calcScoreClinici(w.labs.retained, conds);
//   // LVEF 38 with heart failure: scores.at("LVEF").Stadio == "HFrEF moderato"
//
// A value counts only when the map holds it and its number (parseLabFloat) is above 0; the
// T-score counts whenever it is not 0. Scale values stated in reports travel as laboratory
// values named "nyha", "edss", "ecog", "karnofsky", "cdr", "mmse", "adl", "t_score" and
// "child_pugh". The extended scores (scores/scores.h) use other names, so the two layers never
// overwrite each other.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The scores that the values and conditions allow, by name; empty when none applies. Reads the
// LVEF thresholds and the Karnofsky-to-ECOG ranges loaded at start-up; never fails.
std::map<std::string, ScoreClinico> calcScoreClinici(const std::map<std::string, ProfiloValore>& labs,
                                                     const std::set<std::string>& conditions);

// A grade the reports write wins over the one the values give: a lung condition whose stage
// writes «GOLD 3» keeps that grade in the GOLD score, though its FEV1 of 58% would read GOLD 2;
// the FEV1 stays the score's value. Two conditions that write two grades change nothing.
void ApplyWrittenGrades(std::map<std::string, ScoreClinico>& scores, const std::vector<ProfiloCondizione>& conditions);

// The heart failure's stage writes the class the NYHA score shows, the newest report's with its
// range: a discharge letter's «NYHA III» is the acute episode's once a later visit writes
// «classe II-III», and the map, the panels and the drafts must not show both. A class the score
// only inferred changes nothing.
void AlignNyhaStage(const std::map<std::string, ScoreClinico>& scores, std::vector<ProfiloCondizione>& conditions);

}  // namespace breluna::engine
