// The condition catalogue: the closed list of clinical conditions the engine recognises.
//
// `conditions.json` (an array of condition records) is read once at start-up by loadConditions,
// the first knowledge loader, into
//   - conditionRules: the matching part of each condition, in catalogue order, which is also
//     the order in which conditions are tried on a document;
//   - thirteen lookup tables keyed by condition name (codeToCondition by ICD-9-CM code).
// Later start-up steps add keywords to conditionRules and variant keywords to conditionVariants
// (accredited-source enrichment, keyword expanders); after start-up everything is only read,
// without locks. A name that is missing from a table reads as the empty value (no code,
// gravity 0, not checkbox-only …):
//
//   if (auto it = conditionCodes.find(nome); it != conditionCodes.end()) use(it->second.Codice);
//
// Keywords, anti-keywords, required-context words, blocking modifiers and implied sites are
// stored lower-cased (Unicode lower case) and never trimmed: " ned " matches only between blanks.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// A more specific ICD-9-CM code chosen by a word found near the condition.
struct icd9Variant {
  std::string Keyword;
  std::string Code;
  std::string Label;
  std::optional<int> GravityOverride;
  std::vector<std::string> AntiKeywords;  // veto the variant when found near its keyword
  bool Surrogato = false;                 // indirect evidence: yields to any other accepted variant
};

// One record of the document, as read; it exists only while the catalogue loads.
struct conditionDef {
  std::string Nome;
  std::vector<std::string> Keywords;
  std::vector<std::string> AntiKeywords;
  std::map<std::string, std::vector<std::string>> RequireContext;
  bool RequireContextStrict = false;
  std::string ICD9;
  std::string Label;
  std::string Specialita;
  int Gravity = 0;
  std::optional<int> DisabilityWeight;
  std::vector<std::string> Checkboxes;
  bool CheckboxOnly = false;
  std::vector<std::string> InferFromTherapy;
  std::vector<std::string> InferFromProc;
  std::vector<icd9Variant> ICD9Variants;
  int RankingBoost = 0;
  std::vector<std::string> BlockingModifiers;
  bool BlockingModifiersDocScope = false;
  std::map<std::string, std::string> ImpliedSites;
  std::optional<int> InpsPctRiferimento;
  std::optional<int> InpsPctMin;
  std::optional<int> InpsPctMax;
  bool UnvalidatedGravity = false;
  bool WordBoundary = false;
};

// The matching part of one condition.
struct conditionRule {
  std::string Nome;
  std::vector<std::string> Keywords;
  std::vector<std::string> AntiKeywords;
  std::map<std::string, std::vector<std::string>> RequireContext;  // keyword -> context words
  bool RequireContextStrict = false;
  std::vector<std::string> BlockingModifiers;
  bool BlockingModifiersDocScope = false;
  std::map<std::string, std::string> ImpliedSites;  // keyword -> site
  bool WordBoundary = false;
};

// The code and certificate label of a condition.
struct conditionCode {
  std::string Codice;
  std::string Label;
};

extern std::vector<conditionRule> conditionRules;

extern std::map<std::string, conditionCode> conditionCodes;           // conditions with a code
extern std::map<std::string, int> conditionGravity;                   // gravity > 0
extern std::map<std::string, int> conditionDisabilityWeight;          // every condition
extern std::map<std::string, int> conditionRankingBoost;              // boost > 0
extern std::map<std::string, std::string> conditionSpecialty;         // non-empty specialty
extern std::map<std::string, std::vector<std::string>> conditionCheckboxes;
extern std::set<std::string> conditionCheckboxOnly;
extern std::map<std::string, int> conditionInpsPct;                   // reference INPS percentage
extern std::set<std::string> conditionUnvalidatedGravity;
extern std::map<std::string, std::vector<std::string>> therapyInferredConditions;    // therapy -> names
extern std::map<std::string, std::vector<std::string>> procedureInferredConditions;  // procedure -> names
extern std::map<std::string, std::vector<icd9Variant>> conditionVariants;  // keywords lower-cased
extern std::map<std::string, std::string> codeToCondition;  // code -> first condition that claims it

// Parses `conditions.json` and fills conditionRules and the thirteen tables, replacing what
// they held. A document that does not parse, or a known key with a value of the wrong JSON type,
// is a document failure (the start stops with "conditions.json: %v") and leaves the tables
// empty. Unknown keys and commentary keys are ignored.
startup::LoadResult loadConditions(const jsondoc::Source& docs = {});

// Stage 1 of the module: empties the catalogue.
startup::LoadResult initConditions();

// Lower-cased copies; the input is left untouched and an empty input gives an empty result.
std::vector<std::string> lowercaseSlice(const std::vector<std::string>& in);
std::map<std::string, std::vector<std::string>> lowercaseRequireContext(
    const std::map<std::string, std::vector<std::string>>& in);
std::map<std::string, std::string> lowercaseImpliedSites(const std::map<std::string, std::string>& in);
// Keyword and AntiKeywords lower-cased; Code, Label, GravityOverride, Surrogato unchanged.
std::vector<icd9Variant> lowercaseICD9Variants(const std::vector<icd9Variant>& in);

}  // namespace breluna::engine
