// The decorso's context: the main condition and how serious the picture is, the other active and
// the history conditions, the key therapy classes, the abnormal laboratory values, the documented
// clinical scores, the functional assessment and the prognosis.
//
//   DecorsoCtx ctx = buildDecorsoCtx(buildDiagnosiEntriesWithFilter(false, profile), profile);
//   auto [classe, testo] = computePrognosi(entries, profile);   // "favorevole", "favorevole"
//
// Only reads the profile and the start-up tables; each call builds a new context.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compose/template_input.h"

namespace breluna::compose {

// The context of the unfiltered diagnosis entries (gravest first). No entries give an entirely
// empty context, whatever therapies, values or scores the profile holds.
DecorsoCtx buildDecorsoCtx(const std::vector<DiagnosiEntry>& entries, const engine::ClinicalProfile& profile);

// The prognosis as (class, phrase printed after "Prognosi: "): the first of nine rules that
// applies, from a metastatic tumour down to age and number of conditions.
std::pair<std::string, std::string> computePrognosi(const std::vector<DiagnosiEntry>& entries,
                                                    const engine::ClinicalProfile& profile);

// The rule-based decorso's prognosis sentence read as a continuation of "Prognosi: " («riservata
// per insufficienza d'organo»); "" when that sentence is empty or a bare class
// («Prognosi riservata.»).
std::string tryV1Prognosi(const engine::ClinicalProfile& profile);
// The same reading of a given sentence.
std::string v1PrognosiPhrase(std::string_view sentence);

// A documented score written as a finding: the measured value and, when the scale names its class
// in words, that class as its reading («36,0 (obesità di II classe)», «2/8 (grave dipendenza)»);
// a code stage as written («G3b», «22/30»); "" for a class in words without its value.
std::string scoreAsFinding(std::string_view key, const engine::ScoreClinico& score);

// The figures that grade one active condition in the decorso, from the profile's records: its
// stage when the label lacks it; for a lung disease FEV1, the mMRC dyspnoea grade, PaO2, the walk
// test and home oxygen; for a diabetes HbA1c; for an epilepsy the seizure frequency and form; for a
// dementia its CDR; for a motor neuron disease its ALSFRS-R with its month; for a mental disorder
// its scales and the admissions and TSO the reports count; for a multiple sclerosis its form; for a
// tumour not over the anticancer therapy in course. Each value is the current figure of its series
// (engine::valoreAttuale), written with its month when it is over a year older than the newest report. A figure already in `written` (lower-cased laboratory or therapy
// name) is not repeated, and each one written is added there. "" when none.
// `shown` is the text the decorso writes for the condition already (label and qualifier).
std::string conditionFigures(const engine::ProfiloCondizione& c, std::string_view shown, const engine::ClinicalProfile& p,
                             std::set<std::string>& written);

// A whole number as an integer ("3"), any other with one decimal ("1.3").
std::string formatScoreValue(double v);
// A stage text that says nothing («indeterminato», «n.v.» …), trimmed and lower-cased.
bool scoreStadioNonInformativo(std::string_view value);
// Whether some entry's label already names the score: the lower-cased key and a blank occur in
// its lower-cased label («NYHA » in «Scompenso cardiaco NYHA III»). False for an empty key.
bool scoreSiglaAlreadyInDiagLabels(std::string_view sigla, const std::vector<DiagnosiEntry>& entries);
// Whether an entry's label or qualifier already writes the score's value (a stage such as «G3b»;
// for the LVEF class, an ejection fraction).
bool scoreValueAlreadyInDiagLabels(std::string_view sigla, std::string_view value, const std::vector<DiagnosiEntry>& entries);

}  // namespace breluna::compose
