// Phrase lists that keep non-clinical text out of the analysis and out of the certificate
// (text_filters.json): signatures and footers, logistics, fragments that are never a diagnosis,
// words banned in certificate texts and attachment descriptions, instructions addressed to the
// patient, and the verbatim-text filters (OCR misspellings, sides stuck to a word, orphan staging
// words, sentences starting with a cut syllable, vague phrases).
//
// The document is optional and read by two start-up loaders, each reading its own members; a
// record that did not load reads as absent (nullptr) and its readers skip their filters.
//
//   if (IsTextGarbage(line)) continue;   // signature, footer or logistics
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct filterCategory {
  std::vector<std::string> Patterns;  // lower-case phrases matched as substrings
};

struct textFiltersConfig {
  filterCategory FirmaGarbage;
  filterCategory NonDiagnosi;
  filterCategory Logistica;
  filterCategory AttachmentDescriptionBanned;
  filterCategory ClinicalTextBanned;
  filterCategory DispositiveBanned;
};

struct verbatimFiltersConfig {
  std::vector<std::string> OCRTypoPatterns;
  std::vector<std::string> StuckDirectionWords;
  std::string StagingOrphanRegex;
  std::string TruncatedStartRegex;
  std::vector<std::string> VagueMedicalPhrases;
  // Compiled from the members above; null when their source is empty.
  std::shared_ptr<const RE2> OCRTypo, StagingOrphan, TruncatedStart;
};

// Knowledge step 21: the six categories. A document that does not parse (or a member of the wrong
// type) is a document failure and leaves the record absent.
startup::LoadResult loadTextFilters(const jsondoc::Source& docs = {});
// Knowledge step 29: the verbatim members and their expressions. A pattern that does not compile
// stops the start with the compiler's error naming the pattern.
startup::LoadResult loadVerbatimFilters(const jsondoc::Source& docs = {});

// The loaded records, or nullptr when their loader has not published one.
const textFiltersConfig* textFilters();
const verbatimFiltersConfig* verbatimFilters();

// Signature, footer or logistics text: false without the filters and for a text holding two or
// more dosage tokens ("500 mg", "1 cpr"); otherwise whether the lower-cased text contains a
// firma_garbage or logistica pattern.
bool IsTextGarbage(std::string_view text);

}  // namespace breluna::engine
