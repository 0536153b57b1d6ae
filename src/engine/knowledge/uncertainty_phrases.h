// Uncertainty phrases (uncertainty_phrases.json): the words that, shortly before a condition
// keyword, make the mention a suspicion rather than a diagnosis ("sospetto ", "ipotesi di ").
// Soft hedges ("probabile ") do not cancel the mention of the conditions in `AllowConditions`,
// which physicians routinely write as probable diagnoses (Alzheimer, Parkinson …).
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct uncertaintyPhrasesConfig {
  int WindowChars = 60;                      // bytes before the keyword in which a phrase counts
  std::vector<std::string> Phrases;          // lower-cased, trailing blanks kept
  std::vector<std::string> AllowConditions;  // lower-cased condition names
  std::vector<std::string> SoftHedges;       // lower-cased
};

// Knowledge step 27: parses the document; a window below 1 becomes 60 and every entry is
// lower-cased. A document that does not parse is a document failure and leaves the record absent.
startup::LoadResult loadUncertaintyPhrases(const jsondoc::Source& docs = {});

// The loaded record, or nullptr.
const uncertaintyPhrasesConfig* uncertaintyPhrases();

}  // namespace breluna::engine
