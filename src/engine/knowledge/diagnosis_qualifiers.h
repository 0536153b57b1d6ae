// Short qualifying phrases for a condition's label in the certificate diagnosis ("in terapia",
// "con complicanze", "secondaria a tumore cerebrale"), from `diagnosis_qualifiers.json`:
//
//   std::string s = GetDiagnosisQualifierFull("neoplasia_attiva", "operato e in chemioterapia",
//                                             present, others);  // "con pregresso intervento chirurgico"
//
// A rule applies to the conditions it names; it triggers on a phrase of the condition's own
// context, on another condition present in the profile, or on both when it lists both; a veto
// phrase in the context cancels it; a rule that requires a context phrase finds it in the
// context or in the other conditions' texts. The lowest priority wins; on equal priority the
// earlier rule stays. The document is optional: without it every query answers "".
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct diagnosisQualifierRule {
  std::vector<std::string> AppliesTo;
  std::vector<std::string> TriggerKeywords;
  // Longer words or phrases that hold a trigger keyword and mean something else: a hit inside one
  // of them does not count («appendicectomia» holds «ectomia» but is no tumour's operation).
  std::vector<std::string> TriggerExceptions;
  std::vector<std::string> AntiTriggerKeywords;
  std::vector<std::string> TriggerConditions;
  std::vector<std::string> TriggerContextRequired;
  std::string Suffix;
  std::string Prefix;  // read but not used by any rule
  int Priority = 0;
};

// Knowledge step 24. A document that does not parse, or a rule of the wrong shape, is a
// document failure and leaves no rules.
startup::LoadResult loadDiagnosisQualifiers(const jsondoc::Source& docs = {});

// The loaded rules in document order (empty without the document).
const std::vector<diagnosisQualifierRule>& diagnosisQualifierRules();

// The suffix of the winning rule for `condName`, or "" when none wins. `present` holds the other
// conditions of the profile; `others` maps each of them to its label and context joined by a
// blank. The texts of `others` are searched in name order, so the answer never depends on how
// the caller built the map.
std::string GetDiagnosisQualifierFull(std::string_view condName, std::string_view context,
                                      const std::set<std::string>& present,
                                      const std::map<std::string, std::string>& others);

}  // namespace breluna::engine
