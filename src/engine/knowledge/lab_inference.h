// Conditions inferred or refined from laboratory values (lab_inference.json): "eGFR below 30"
// means chronic kidney disease stage IV, "BNP above 1000" a heart failure with raised BNP.
//
// The profile builder passes the profile's retained values and applies each result to the
// profile condition of the same name (a non-empty ICD9Override becomes its code and, with it, a
// non-empty LabelOverride its label); a result for an absent condition is ignored:
//
//   for (const auto& r : InferConditionsFromLabs(profile.ValoriLab)) apply(r);
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// One rule: a value of Lab (compared ignoring case) Operator Threshold implies Condition.
struct labInferenceRule {
  std::string Lab;
  std::string Operator;  // "<", ">", "<=", ">="; any other never fires
  double Threshold = 0;
  std::string Condition;
  std::string ICD9Override;   // empty: the rule only confirms the condition
  std::string LabelOverride;
};

struct LabInferResult {
  std::string Condition;
  std::string ICD9Override;
  std::string LabelOverride;
  std::string Lab;  // the name of the value that first inferred the condition
};

// The rules in document order; commentary elements are kept as empty rules that never fire.
extern std::vector<labInferenceRule> labInferenceRules;

// Knowledge step 2. A document that is not an array of rule objects is a document failure and
// leaves the list empty.
startup::LoadResult loadLabInference(const jsondoc::Source& docs = {});

// The whole text as one number, a decimal comma read as a point. No trimming: a value with
// blanks or a unit is an error.
Result<double> parseLabValue(std::string_view text);

// One result per condition, in the order the conditions were first inferred. Values that are not
// plain numbers infer nothing. The last firing rule with a code override sets code and label;
// a firing rule without one leaves an existing result as it is.
std::vector<LabInferResult> InferConditionsFromLabs(const std::vector<ProfiloValore>& values);

}  // namespace breluna::engine
