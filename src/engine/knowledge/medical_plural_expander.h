// Plural forms of catalogue keywords: "frattura vertebrale" is also written "fratture
// vertebrali".
//
// The plural table (`medical_plural.json`, key `tokens`: singular -> plural) is optional: when it
// does not parse the start goes on and no plural is added.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1: empties the plural table.
startup::LoadResult initMedicalPluralExpander();

// Parses `medical_plural.json` into the plural table (both sides trimmed and lower-cased, pairs
// with an empty side dropped), replacing what it held. A document that does not parse is a
// document failure and leaves the table empty.
startup::LoadResult loadMedicalPluralExpander(const jsondoc::Source& docs = {});

const std::map<std::string, std::string, std::less<>>& medicalPlurals();

// The keyword lower-cased with every word of the table in the plural (trailing ".", ",", ";" and
// ":" kept after it), words rejoined with single spaces; ok false when no word changed.
std::pair<std::string, bool> pluralizeKeyword(std::string_view keyword);

// Adds the plural of every keyword (without required context) and, as copies of their variant,
// of every ICD-9-CM variant keyword. Does nothing when the table is empty.
startup::LoadResult expandKeywordsToPlural();

}  // namespace breluna::engine
