// Proposed answers for the old-format certificate form, besides its texts: the purposes the
// certificate is issued for, the three boxes (gravity under the decree of 2 August 2007,
// neoplasia in progress, patient who cannot be moved), the two questions of the attendance
// allowance (unable to walk, unable to perform the acts of daily life) and whether an
// intellectual disability is present.
//
//   std::vector<FinalitaSuggestion> f = SuggerisciFinalitaRilascio(profile);
//   AccompagnamentoSuggestion a = SuggerisciAccompagnamento(profile);
//   if (auto d = SuggerisciDisabilitaIntellettiva(profile)) ...
//   CheckboxSuggestions b = SuggerisciCheckboxes(profile);
//
// Every box and question starts at "non_mi_esprimo" and turns "SI" with its first reason; each
// reason names what the physician can check (a coded label "Label (code)", a scale value, a
// phrase of a report). Pure over the profile and the gravity tables (grave_icd9_dm2007.h); the
// two report-text expressions are compiled by the start-up entry below.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

inline constexpr std::string_view kSI = "SI";
inline constexpr std::string_view kNonMiEsprimo = "non_mi_esprimo";

// The purposes, each at most once, in the form's order: civil invalidity, blindness, deafness,
// deaf-blindness, handicap (L.104), disability (working age), school inclusion (school age).
// Nothing when the profile has no conditions.
std::vector<FinalitaSuggestion> SuggerisciFinalitaRilascio(const ClinicalProfile& p);

// The three boxes; each keeps at most five distinct reasons, first found first.
CheckboxSuggestions SuggerisciCheckboxes(const ClinicalProfile& p);

// The attendance questions from conditions, clinical scales (scales examined in ascending name
// order) and the IADL/BADL counts written in the reports; repeated reasons dropped, none cut.
AccompagnamentoSuggestion SuggerisciAccompagnamento(const ClinicalProfile& p);

// The first condition coded as an intellectual or relational disability; nothing without one.
std::optional<DisabilitaIntellettivaSuggestion> SuggerisciDisabilitaIntellettiva(const ClinicalProfile& p);

// The code, trimmed, is 317, 318, 319 or 299, or one of them followed by ".".
bool isDisabilitaIntellettivaICD9(std::string_view code);

// Stage 1: compiles the IADL/BADL expressions; one that does not compile stops the start.
startup::LoadResult initVecchioCertSuggestions();

}  // namespace breluna::engine
