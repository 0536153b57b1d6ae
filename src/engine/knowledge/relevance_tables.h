// The tables with which the profile and the certificate diagnosis are cleaned and ranked, all
// naming conditions by their catalogue name:
//   inps_relevance.json      conditions that matter for the certificate always, never, or only
//                            beside one of a list of others (optional);
//   clinical_mutex.json      pairs that exclude each other, the relabelling rules (kept as raw
//                            JSON for the relabelling pass) and the conditions chronic by
//                            definition (optional);
//   subsumption_rules.json   semantic and causal relations between conditions (core);
//   selection_rates.json     how often physicians keep a proposed ICD-9-CM code (optional);
//   diagnosis_synonyms.json  synonymous diagnosis terms, meant both ways (core).
//
// Each is read once by its knowledge step (5, 6, 12, 28, 30) and only read afterwards. An
// optional document that does not parse leaves its table absent: every condition is relevant,
// no pair excludes another, every code rates 0.5.
//
//   if (!IsCondizioneRilevante(c.Nome, present)) continue;
//   for (const auto& [winner, loser] : GetMutexExclusions()) ...
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct correlatedRelevance {
  std::string Condition;
  std::vector<std::string> RequiresAny;
};

struct inpsRelevanceConfig {
  std::vector<std::string> AlwaysRelevant;
  std::vector<std::string> AlwaysIrrelevant;
  std::vector<correlatedRelevance> RelevantIfCorelated;
  // Derived; names as written. A later entry for the same condition replaces an earlier one.
  std::set<std::string> alwaysRelevantSet, alwaysIrrelevantSet;
  std::map<std::string, std::vector<std::string>> requiresAny;
};

struct mutexRule {
  std::string Winner;
  std::string Loser;
  std::string Reason;
};

struct clinicalMutexConfig {
  std::vector<mutexRule> MutexExclusions;
  std::vector<Json> RelabelIfPresent;     // the relabelling rules, undecoded, in document order
  std::vector<std::string> ChronicConditions;
  std::set<std::string> chronicSet;       // derived, names as written
};

struct SubsumptionRule {
  std::string Parent;
  std::string Child;
  std::vector<std::string> Correlates;
  std::string Condition;
  std::vector<std::string> DowngradeWhen;
  std::string Type;  // "semantic", "causal", "causal_chain", "phenotype", "severity_modifier"
  std::string Note;
  std::string LinkTemplate;  // "{parent_label}" stands for the parent's label
};

// Knowledge steps. Optional ones report a document that does not parse (or does not decode)
// as a document failure and leave their table absent; the two core ones fail the same way only
// when their document is not a JSON array, and skip single elements that do not decode.
startup::LoadResult loadSelectionRates(const jsondoc::Source& docs = {});     // step 5
startup::LoadResult loadSubsumptionRules(const jsondoc::Source& docs = {});   // step 6
startup::LoadResult loadDiagnosisSynonyms(const jsondoc::Source& docs = {});  // step 12
startup::LoadResult loadInpsRelevance(const jsondoc::Source& docs = {});      // step 28
startup::LoadResult loadClinicalMutex(const jsondoc::Source& docs = {});      // step 30

// The loaded tables; nullptr for an optional document that did not load.
const inpsRelevanceConfig* inpsRelevance();
const clinicalMutexConfig* clinicalMutex();
const std::vector<SubsumptionRule>& subsumptionRules();  // typed elements, in document order
const std::vector<std::pair<std::string, std::string>>& diagnosisSynonymPairs();

// Whether a condition matters for the certificate, given the names present in the profile:
// always without the table and for an always-relevant name, never for an always-irrelevant
// one, only beside one of its partners for a correlated one, otherwise yes.
bool IsCondizioneRilevante(std::string_view condName, const std::set<std::string>& present);
// Whether a correlated condition has one of its partners present; false without the table or
// for a name that has no correlated entry.
bool IsRelevantByCorrelation(std::string_view condName, const std::set<std::string>& present);

struct MutexExclusion {
  std::string Winner;
  std::string Loser;
};
// When the winner is present the loser goes. Document order; empty without the table.
std::vector<MutexExclusion> GetMutexExclusions();

// The share (0 to 1) of certificates that keep a proposed code, looked up lower-cased; 0.5 for
// a code the table does not list or without the table.
double GetSelectionRate(std::string_view code);

}  // namespace breluna::engine
