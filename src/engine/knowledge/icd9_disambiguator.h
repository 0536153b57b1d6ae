// The rules of the ICD-9-CM disambiguator (`icd9_disambiguator_rules.json`): word stems of
// qualifiers ("secondario" -> "secondari"), time words ("pregresso" -> "pregress", "esiti"),
// sites ("esofago" -> "esofag") and condition anchors ("parkinson" -> "parkinson", "agitante"),
// with the weights of the score that would let a more specific code replace a condition's
// default one. The record is filled by the module's start-up step; no analysis step reads it yet.
//
// The document is optional: when it does not parse the step logs
// "WARN: errore parsing icd9_disambiguator_rules.json: %v" and the record stays empty, weights 0.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct icd9DisambiguatorWeights {
  int QualifierMatch = 0;             // qualifier_match
  int SedeMatch = 0;                  // sede_match
  int TempoMatch = 0;                 // tempo_match
  int MinScoreToOverrideDefault = 0;  // min_score_to_override_default
  int NasPenalty = 0;                 // nas_penalty
};

struct icd9DisambiguatorRules {
  std::map<std::string, std::vector<std::string>> QualifierTokens;   // qualifier_tokens
  std::map<std::string, std::vector<std::string>> TempoQualitativo;  // tempo_qualitativo_tokens
  std::map<std::string, std::vector<std::string>> SedeTokens;        // sede_tokens
  std::map<std::string, std::vector<std::string>> ConditionAnchors;  // condition_anchors
  icd9DisambiguatorWeights ScoreWeights;                             // _score_weights (data, despite "_")
};

extern icd9DisambiguatorRules icd9Disambiguator;

// Parses the document into icd9Disambiguator. When it parses, a weight that is 0 (absent or
// written 0) takes its default: qualifier_match 3, sede_match 4, tempo_match 2,
// min_score_to_override_default 2; nas_penalty has none. A document that does not parse, or a
// member of the wrong JSON type, is a document failure and leaves the record empty.
startup::LoadResult loadICD9DisambiguatorRules(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
