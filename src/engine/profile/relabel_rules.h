// Relabel rules: conditions whose meaning changes with time or with what was done to the
// patient. An infarction older than a year is a past infarction, a deep-vein thrombosis older
// than three months and no longer treated has become its sequelae, kidney disease with dialysis is stage V with
// dialysis, a neoplasia five years old or removed by radical surgery without further
// treatment is written as its outcome.
//
// The rules are data: the `rules` of `relabel_if_present` in clinical_mutex.json, kept
// undecoded by the catalogue's loader and decoded here at every call. The profile builder
// applies them once, while its conditions are still held by name:
//
//   applyRelabelRules(work.conditions, profile.Terapie, profile.Procedure, work.now);
//
// A rule that does not decode is logged ("WARN: relabel rule parse: %v") and skipped; without
// the document nothing happens. Removals are not recorded here: the builder's final
// reconciliation lists a name that left this way.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct RelabelRule {
  std::string Section;                   // "_section": description only
  std::string Target;
  std::vector<std::string> Targets;      // when not empty, replaces Target
  std::string Condition;                 // "data_older_than_days", "therapy_or_procedure_any"; else inert
  long long Days = 0;
  std::vector<std::string> Triggers;
  std::vector<std::string> NegativeTriggers;
  // Blocks the rule when a therapy now taken is named so, by its class or by a drug of it still
  // taken (a past procedure of that name does not).
  std::vector<std::string> NegativeTherapies;
  // Blocks the rule when the profile holds a condition of one of these names.
  std::vector<std::string> NegativeConditions;
  std::string Action;                    // "delete", "replace_with"; anything else relabels in place
  std::string NewLabel;
  std::string NewLabelPrefix;
  std::string NewICD9;                   // applied only within the same code family
  std::string ReplacementName;
  std::string ReplacementLabel;
  std::string ReplacementICD9;
};

// The decoded rules in document order; empty without the clinical-mutex document. A raw rule
// that is not an object or has a key of the wrong type is logged and left out.
std::vector<RelabelRule> GetRelabelRules();

// Applies every rule, in order, to each of its targets present in the map (key = condition
// name): deletes, replaces with another condition (stored under the replacement name,
// overwriting one there) or relabels in place; the time rules measure from `now`. A relabel
// with a new code leaves a condition whose code belongs to another family untouched.
void applyRelabelRules(std::map<std::string, ProfiloCondizione>& conditions, const std::vector<ProfiloTerapia>& terapie,
                       const std::vector<ProfiloProcedura>& procedure, Time now);

}  // namespace breluna::engine
