// The negation vocabulary of the condition matcher (negation_patterns.json) and the small
// tests that read it directly.
//
// Every guard that decides whether a keyword found in a report is negated, hypothetical, a
// relative's, part of an institution's name or of an exam title reads its words from these
// tables. They are filled once at start-up by loadNegationPatterns and only read afterwards.
// All positions are byte offsets into the text the caller passes (normally lower-cased);
// phrases match as plain, case-sensitive substrings.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct NegationPatterns {
  // accent-expanded, as written otherwise (trailing blanks significant)
  std::vector<std::string> prefixExact, prefixPhrase, postPhrase, sentenceScopeVerbs;
  // as written: the contrast words that end a prefix_phrase's denial before the finding
  std::vector<std::string> prefixPhraseContrasts;
  // as written
  std::vector<std::string> postPhraseObjectsSkip, sentenceScopeItemSeparators;
  // trimmed and lower-cased: words that make a clause the subject of its own normal finding
  // («…, funzione renale nella norma»), so the finding denies nothing named before the clause
  std::vector<std::string> postPhraseClauseSubjects;
  // trimmed and lower-cased: the states a problem-list row closes with after a dash
  // («… – 2019 – attivo»); what follows belongs to the next row
  std::vector<std::string> listRowStates;
  // prevention / prophylaxis phrases of prefix_exact (lower-cased, before expansion)
  std::vector<std::string> preventionPhrases;
  size_t preventionMaxLen = 0;
  int preventionGapMax = 45;
  std::vector<std::string> preventionBlocca;  // lower-cased, blanks kept
  // the phrases of a surveillance or screening of a disease the patient does not have (treated
  // like the prevention phrases), and the words after the disease that say the patient had it
  std::vector<std::string> surveillancePhrases, surveillanceBloccaDopo;
  // trimmed and lower-cased, empty entries dropped
  std::vector<std::string> hypotheticalMarkers, surgicalHistoryMarkers, familyRelatives, familyAttributive,
      institutionalMarkers, examTitleMarkers, vaccinationCertificateMarkers, assessmentFormMarkers,
      bodyFluidSpecimenMarkers, citationYearMarkers;
  // trimmed and lower-cased: the first words of a ward's, clinic's, service's or centre's name
  std::vector<std::string> institutionalHeads;
  std::set<std::string> surgicalHistorySkipConditions;  // trimmed, case kept
  std::set<unsigned char> lineContinuationChars;        // first byte of each entry
  std::set<std::string> lineContinuationWords, qualificatoriInterposti, abbreviazioniNonTerminali;
};

// The loaded vocabulary (empty before the start-up step ran).
const NegationPatterns& negationPatterns();

// Start-up step: parses negation_patterns.json. A document that does not parse is a document
// failure ("negation_patterns.json: %v" stops the start).
startup::LoadResult loadNegationPatterns(const jsondoc::Source& docs = {});
// Stage 1: empties the tables.
startup::LoadResult initNegationPatterns();

// The entries (non-empty, each once) followed by their accent and apostrophe spellings.
std::vector<std::string> espandiGrafieAccento(const std::vector<std::string>& in);
// Whether the accent-less spelling of a phrase may be added: every accented word keeps at least
// four letters, so "né" never becomes the common word "ne".
bool nudaSicura(std::string_view s);

// The window without its last word when that word is an interposed intensity qualifier ("non
// significativo "), and the number of bytes removed; (window, 0) when nothing was removed.
std::pair<std::string_view, size_t> senzaUltimoQualificatore(std::string_view w);
// A negator stands in the clause that ends at pos (within 80 bytes, no sentence barrier).
bool negatoreNellaClausolaASinistra(std::string_view text, size_t pos);
// The "." at pos belongs to an abbreviation ("dott.", "e.o.", "ca.") and ends no sentence.
bool puntoDiAbbreviazione(std::string_view text, size_t pos);
// The keyword at pos is the object of a prevention or prophylaxis phrase.
bool negazioneDaPrevenzione(std::string_view text, size_t pos);

}  // namespace breluna::engine
