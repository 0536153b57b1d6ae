// Casing of a condition's stage text for presentation. Stages come from the reports in any case
// ('nyha iii', 'Kdigo g3a'); the physician reads them with scale acronyms in capitals, Roman
// numerals I-X in capitals and a letter-and-digit grade with its letter in capitals:
//
//   normalizeStadioCasing("kdigo g3a")   // "KDIGO G3a"
//   normalizeStadioCasing("NYHA-iii")    // "NYHA-III"
//
// The acronyms are data (stadio_casing_acronyms.json); the other two rules are fixed here.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// The acronyms as the document writes them, trimmed, empty entries dropped, in document order.
const std::vector<std::string>& stadioCasingAcronyms();

// Each run of ASCII letters, digits and "%" is re-cased by the first rule that applies (acronym,
// Roman numeral, letter and digit); everything between runs is copied unchanged. Never fails;
// an empty text stays empty.
std::string normalizeStadioCasing(std::string_view stadio);

// Stage 1: compiles the token tests and empties the acronym list.
startup::LoadResult initStadioCasing();
// Stage 2: reads stadio_casing_acronyms.json. A document that does not parse leaves the list
// empty (the entry logs "[stadio_casing] parse error: %v"); a missing "acronyms" key is no error.
startup::LoadResult loadStadioCasingAcronyms(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
