// The composer configuration (compose_config.json): whether a condition of the profile enters
// the certificate diagnosis as active ("in atto") or as history ("in anamnesi"), and which
// laboratory values matter for which specialty and which are anomalous enough to be named.
//
// Knowledge step 20 (loadComposeConfig) reads the document once into its members, then decodes
// two groups of them: the anamnesis classification (a section that does not decode stops the
// start) and the laboratory selection (members that do not decode stay as far as they decoded).
// A document that does not parse leaves the built-in classification (threshold 6, no lists, no
// recency window) and an empty laboratory selection. Afterwards everything is only read.
//
//   if (IsAnamnesisCond(c, c.Gravity)) history.push_back(c); else active.push_back(c);
//   auto [anomalous, problem] = LabIsAnomalous("eGFR", "45,5 ml/min");  // true, "insufficienza renale"
//   IsLabSpecialtyRelevant("creatinina", "cardiologia");                 // true
//
// LabApparato (body_system_export.h) asks IsLabSpecialtyRelevant for a laboratory name its own
// table does not know.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The anamnesis_classification member, with the defaults applied and its lookup sets derived.
struct AnamnesisClassificationConfig {
  int GravityThresholdActive = 6;
  std::vector<std::string> TempoActive;
  std::vector<std::string> TempoAnamnesis;
  std::vector<std::string> QualifActive;
  std::vector<std::string> QualifAnamnesis;
  std::vector<std::string> QualifAnamnesisExceptions;
  std::vector<std::string> CondDefaultActive;
  std::vector<std::string> CondDefaultAnamnesisAcute;
  std::vector<std::string> NonLateralizableConditions;
  std::vector<std::string> LowImpactTherapies;
  int MaxTherapiesInAnamnesis = 0;  // the composer takes 6 below 1
  int RecencyMonthsActive = 0;      // 0: no recency window
  int RecencyMonthsResolvable = 0;
  std::optional<bool> ChronicNoRecencyDecay;  // absent counts as true
  std::vector<std::string> AnamnesiFallbackNoDMICD9Prefixes;

  // Derived: the nine lists above, trimmed and lower-cased (empty entries dropped) …
  std::set<std::string> tempoActiveSet, tempoAnamnesisSet, qualifActiveSet, qualifAnamnesisSet,
      qualifExceptionSet, condDefaultActiveSet, acuteAnamnesisSet, nonLateralizableSet, lowImpactSet;
  // … and the prefixes trimmed, case kept, longest first.
  std::vector<std::string> noDMPrefixes;
};

// A laboratory value that names a problem beyond a threshold: "<" below, ">" above.
struct LabThreshold {
  std::string Op;
  double Value = 0;
  std::string Text;
};

struct LabSelectionConfig {
  std::map<std::string, std::string> CondSpecialtyMap;  // condition name -> specialty key
  std::vector<std::string> LabUniversalCore;
  // specialty -> group -> laboratory (or procedure, score) names, in document order
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>>> SpecialtyLabs;
  std::map<std::string, LabThreshold> LabProblemThresholds;

  // Derived, trimmed and lower-cased.
  std::set<std::string> universalCoreSet;
  std::map<std::string, std::set<std::string>> specialtyLabSets;  // keyed by specialty as written
};

// Knowledge step 20. Document failure: the document did not parse (the entry logs its line and
// the built-in configuration stays). Stop: the anamnesis_classification member does not decode.
startup::LoadResult loadComposeConfig(const jsondoc::Source& docs = {});

// The loaded configuration (the built-in one before and after a failed load).
const AnamnesisClassificationConfig& anamnesisClassification();
const LabSelectionConfig& labSelection();
// Every member of the document as read, in document order; empty when it did not parse.
const std::vector<std::pair<std::string, Json>>& composeConfigRaw();

// Conditions that have no side (hypertension, diabetes …); false without the list.
bool IsNonLateralizableCondition(std::string_view condName);
// Therapy classes too common to be named in the anamnesi ("vitamina_d" reads "vitamina d").
bool IsLowImpactTherapy(std::string_view therapyName);
// A code (trimmed) under one of the ICD-9-CM prefixes admitted as history when nothing else
// qualifies ("722.10" under "722"); false for an empty code.
bool IsAnamnesiFallbackNoDMCodice(std::string_view code);

// Whether the value, read from its leading number, passes its laboratory's problem threshold:
// (true, the problem's wording) or (false, ""). A value without a leading number, a laboratory
// without a threshold (matched ignoring case) or a malformed threshold gives (false, "").
std::pair<bool, std::string> LabIsAnomalous(std::string_view labName, std::string_view value);

// Whether a specialty (as written: "cardiologia") lists the laboratory among its values; false
// for an empty or unknown specialty.
bool IsLabSpecialtyRelevant(std::string_view labName, std::string_view specialty);
// Whether the laboratory is always relevant, whatever the specialty.
bool IsLabUniversalCore(std::string_view labName);

}  // namespace breluna::engine
