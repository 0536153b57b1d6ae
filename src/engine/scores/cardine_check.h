// Cardinal findings per clinical archetype: for a cardiological patient an ejection fraction or
// an NYHA class, for an oncological one an ECOG score or a stage, for a diabetic one an HbA1c …
// When a report states such a finding and the condition it belongs to is missing from the
// profile, the physician gets a warning to review the diagnosis list. No condition is ever added.
//
//   ApplyCardineCheck(profile);   // once per analysis, documents attached
//   for (const CardineWarning& w : profile.CardineWarnings) ...
//
// Archetypes and rules are `cardine_per_archetipo.json`, read once at start-up and only read
// afterwards. Archetypes are visited in name order, so two runs give the same warnings in the
// same order.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace re2 {
class RE2;
}

namespace breluna::engine {

// One cardinal finding: the expression that finds it in a report, the condition it belongs to,
// the severity ("high" or "medium") and the message for the physician.
struct cardineMatchPattern {
  std::string Pattern, CondTarget, Severity, Message;
  std::shared_ptr<const re2::RE2> Compiled;  // null when the pattern does not compile: never applied
};

// An archetype is present when a condition of the profile has one of its specialties or is one
// of its conditions (both compared in lower case).
struct archetypeCardineConfig {
  std::vector<std::string> MatchSpecialty, MatchCond;
  std::vector<cardineMatchPattern> CardinePatterns;
};

// The archetypes by name; empty before the start or when the document does not parse.
const std::map<std::string, archetypeCardineConfig>& cardineArchetypes();

// Start-up step: reads `cardine_per_archetipo.json`. A document that does not parse or has keys
// of the wrong shape is a document failure and leaves the table empty (the check is then off).
// A pattern that does not compile is logged ("[cardine_per_archetipo] %s: regex compile error
// %q: %v") and only its rule is off.
startup::LoadResult loadCardinePerArchetipo(const jsondoc::Source& docs = {});

// The names of the archetypes present in the profile, in name order.
std::vector<std::string> detectArchetypes(const ClinicalProfile& profile);

// Replaces profile.CardineWarnings with one warning per rule whose finding a report states, not
// negated, uncertain, hypothetical nor about a relative, while its condition is missing: from
// the first report that gives a new archetype, condition and file. A profile without documents
// is left as it is.
void ApplyCardineCheck(ClinicalProfile& profile);

}  // namespace breluna::engine
