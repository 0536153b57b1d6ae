// Hallucination guardrail: qualifiers that make a clinical claim (acute, recent, in progress,
// compensated or decompensated, traumatic, iatrogenic, initial, defined) stay on a condition only
// when its own context shows them and the laboratory values or the age of the diagnosis do not
// contradict them. Every other qualifier passes untouched.
//
//   ApplyHallucinationGuardrail(profile.Condizioni, labs.retained);   // profile builder
//   label = SanitizeLabelHallucinations(label, c.Nome, &labsByName);  // certificate texts
//
// The coherence rules are the "hallucination_lab_coherence" rules of the clinical-thresholds
// document (recent_lab_active.h); without them only the source test applies.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

using LabsByName = std::map<std::string, ProfiloValore>;

// The guarded qualifiers, lower case, in their fixed order (17 entries), and the same as a set.
extern std::vector<std::string> guardedQualifiers;
extern std::set<std::string, std::less<>> guardedQualifierSet;

// Stage 1: builds the guarded qualifiers.
startup::LoadResult initHallucinationGuardrail();

// Whether `context` shows the qualifier: its trimmed lower-cased stem (without the last two
// bytes when longer than four) occurs in the lower-cased context. An empty context never does.
bool validateQualifierAgainstSource(std::string_view qualifier, std::string_view context);

// False when a coherence rule fires for this qualifier and condition text (the first rule in
// order that applies and whose comparison holds); true otherwise. `labs` may be null (no
// laboratory rule applies); "_cond_age_years" needs `cond` and its first-diagnosis date, and
// measures the age up to `now` (not read without `cond`).
bool labCoherenceForQualifierWithCond(std::string_view qualifier, std::string_view condText, const LabsByName* labs,
                                      const ProfiloCondizione* cond, Time now);

// Drops, in place and in order, each guarded qualifier of each condition that fails the source
// test against the condition's Contesto or the coherence test. Only Modifiers.Qualificatori
// changes; nothing is logged or recorded.
void ApplyHallucinationGuardrail(std::vector<ProfiloCondizione>& conds, const LabsByName& labs, Time now);

// The text without the guarded qualifiers (in their fixed order) that the coherence test refuses
// for this condition name; no source test, no age rule. `labs` may be null. "" stays "".
std::string SanitizeLabelHallucinations(std::string_view text, std::string_view condName, const LabsByName* labs);

// Cuts the first occurrence of `word` (case-insensitive) out of `text` with the blanks around
// it, a comma after it, or the parentheses that enclose it, and tidies the spaces. The text comes
// back unchanged when the word is absent or its first occurrence is part of a longer word.
std::string removeWordPreservingFormat(std::string_view text, std::string_view word);

}  // namespace breluna::engine
