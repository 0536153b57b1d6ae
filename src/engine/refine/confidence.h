// Confidence of a condition: how well the reports support it, 0 to 100, and whether a negating
// phrase stands in the sentence of its keyword. One pass near the end of the profile build sets
// both from the condition's sources, derivations and modifiers, with the weights of
// confidence_config.json (a core document):
//
//   applyConfidenceToProfile(profile.Condizioni);
//
// Until the pass runs every condition has Confidence 0 and AmbiguousNegationNearby false.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Sections whose text states a diagnosis (the high sections).
extern std::set<std::string> diagnosisSections;
// Sections that give the reason for admission (the low sections).
extern std::set<std::string> admissionReasonSections;
// Phrases of an uncertain diagnosis, each with its trailing blank.
extern std::vector<std::string> uncertaintyMarkers;

// The weights, in the document's order; penalties are negative and added like the boosts.
struct confidenceConfig {
  int base = 0;
  int weight_sorgente_unique = 0;
  int max_sorgente_boost = 0;
  int weight_derivazione = 0;
  int max_deriv_boost = 0;
  int boost_kw_principale = 0;
  int boost_sezione_alta = 0;
  int penalty_sezione_bassa = 0;
  int penalty_anamnesi_only = 0;
  int boost_stadio = 0;
  int boost_sede_esplicita = 0;
  int boost_storia = 0;
  int penalty_contesto_incerto = 0;
  int penalty_ambiguous_scope = 0;
  int penalty_single_token_kw = 0;
  int ui_threshold_high = 0;  // only checked at start
  int ui_threshold_mid = 0;   // only checked at start
};
// The loaded weights (all zero before the start).
const confidenceConfig& confidenceWeights();

// Stage 1 of the module: builds its fixed sets.
startup::LoadResult initConfidence();
// Knowledge step: parses confidence_config.json. A document that does not parse or holds a
// value that is not an integer is a document failure; base not above 0 or ui_threshold_high not
// above ui_threshold_mid stops the start.
startup::LoadResult loadConfidenceConfig(const jsondoc::Source& docs = {});

// Sets Confidence and AmbiguousNegationNearby of every condition, in place.
void applyConfidenceToProfile(std::vector<ProfiloCondizione>& conditions);
// The confidence of one condition, clamped to 0..100.
int computeCondConfidence(const ProfiloCondizione& c);
// The distinct trimmed, lower-cased, non-empty strings.
std::set<std::string> uniqueStringSet(const std::vector<std::string>& list);
// Whether the keyword sentence of some derivation (its whole context when the keyword is not
// in it) holds a sentence-scope negating phrase. False without negating phrases.
bool hasAmbiguousNegationInDeriv(const std::vector<Derivazione>& derivations);
// The sentence of `text` around the first occurrence of `keyword`, between the nearest ".",
// "!", "?" or line feed on either side, blanks trimmed; "" when either is empty or the keyword
// does not occur.
std::string sentenceContainingKeyword(std::string_view text, std::string_view keyword);
// Whether every derivation came from a short single-word keyword (fewer than 8 bytes, no blank,
// tab or hyphen). False for no derivations.
bool allDerivationsViaShortKw(const std::vector<Derivazione>& derivations);

}  // namespace breluna::engine
