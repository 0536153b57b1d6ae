// The rules that tell a phrase that is not a diagnosis (advice, personal data, headings,
// dosages, laboratory values, clinical narrative), from `diagnosis_exclusions.json` (a core
// document). The table is parsed at start, so a malformed copy stops the start, but no step of
// the analysis consults it yet.
//
//   if (const diagExclusionConfig* x = diagExclusions()) for (const auto& p : x->PrefixExclude) ...
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct narrativePrefixPair {
  std::string Prefix;
  std::string Contains;
};

struct longNarrativeKeywords {
  int MinLength = 0;
  std::vector<std::string> Keywords;
};

struct assenteExclude {
  std::string Keyword;
  std::vector<std::string> Exceptions;
};

struct diagExclusionConfig {
  std::vector<std::string> ContainsExclude;
  std::vector<std::string> PrefixExclude;
  std::vector<std::string> ContainsDosage;
  std::vector<std::string> DosageContext;
  std::vector<std::string> ContainsLabUnits;
  std::vector<std::string> LabUnitExceptions;
  std::vector<narrativePrefixPair> NarrativePrefixPairs;
  longNarrativeKeywords LongNarrativeKeywords;
  assenteExclude AssenteExclude;
};

// Knowledge step 13. A document that does not parse, or a key of the wrong type, is a document
// failure: the start stops with "diagnosis_exclusions.json: %v".
startup::LoadResult loadDiagnosisExclusions(const jsondoc::Source& docs = {});

// The loaded table; nullptr before a successful load.
const diagExclusionConfig* diagExclusions();

}  // namespace breluna::engine
