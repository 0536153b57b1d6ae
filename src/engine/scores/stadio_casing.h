// Presentation casing of a condition's stage text: scale and score acronyms in capitals (from
// `stadio_casing_acronyms.json`), Roman numerals I to X in capitals, and a one-letter grade
// with its digit ("g3a") with the letter in capitals. Nothing else changes.
//
//   normalizeStadioCasing("nyha iii, kdigo g3a")   // "NYHA III, KDIGO G3a"
//
// Tokens are runs of ASCII letters, digits and "%"; everything between them is copied as is.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// The acronyms in document order, trimmed, empty ones dropped.
const std::vector<std::string>& stadioCasingAcronyms();

// The re-cased text; an empty text is returned unchanged. Never fails.
std::string normalizeStadioCasing(std::string_view stadio);

// Stage 1: empties the acronym list.
startup::LoadResult initStadioCasing();
// Start-up step (optional document): a document that does not parse leaves the list empty,
// and then only the numeral and grade rules apply.
startup::LoadResult loadStadioCasingAcronyms();

}  // namespace breluna::engine
