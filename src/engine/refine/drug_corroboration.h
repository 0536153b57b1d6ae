// The drug-corroboration rules (drug_corroboration.json): the conditions a drug's presence
// expects, with the review priority and message of each rule.
// Checked at start and kept for review; no analysis step reads it yet.
// Optional: a bad one is logged and leaves its table empty.
//
//   loadDrugCorroboration();                 // once, by its start-up entry
//   for (const auto& r : drugCorroborationRules()) ...
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct DrugCorroborationRule {
  std::string Doc;
  std::vector<std::string> DrugKeywords, ATCCodes, ExpectedConditions;
  std::string ReviewPriority;  // "high", "medium", "low"
  std::string Message;
};
struct drugCorroborationFile {
  std::string Doc, ReviewStatus, DataBozza, Fonte;
  std::vector<DrugCorroborationRule> Rules;
};
// A document that does not parse logs "[drug_corroboration] parse error: %v (rules disabled)"
// and keeps no rule; otherwise logs "[drug_corroboration] loaded: %d rules".
startup::LoadResult loadDrugCorroboration(const jsondoc::Source& docs = {});
const std::vector<DrugCorroborationRule>& drugCorroborationRules();

}  // namespace breluna::engine
