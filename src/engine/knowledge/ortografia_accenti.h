// Accent, apostrophe and bare spellings of catalogue keywords ("cecità", "cecita'", "cecita").
//
// Italian words ending in an accented vowel are written three ways in reports. The root table
// (`ortografia_accenti.json`, key `radici_accentate`) lists the bare roots ("cecita"); each maps
// to its accented form ("cecità"; a final e always takes è). Only words of the table change, so
// "perché" or "è" are never rewritten.
//
//   espandiOrtografiaAccenti();   // start-up, after the catalogue is loaded
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1: empties the root table.
startup::LoadResult initOrtografiaAccenti();

// Parses `ortografia_accenti.json` into the root table, replacing what it held (running it
// again puts the same entries back). A document that does not parse stops the start with
// "ortografia_accenti.json: %v".
startup::LoadResult loadOrtografiaAccenti(const jsondoc::Source& docs = {});

// Adds the other spellings of every keyword and anti-keyword of every condition (loading the
// root table first when it is empty); new keywords take the required context of their source.
// Logs the number of keywords added when there are any.
startup::LoadResult espandiOrtografiaAccenti(const jsondoc::Source& docs = {});

// bare root -> accented form.
const std::map<std::string, std::string, std::less<>>& radiciAccentate();

// The keyword (words rejoined with single spaces) with every root word accented (mode
// "accento") or followed by an apostrophe (mode "apostrofo"); "" when no word is a root.
std::string varianteOrtografica(std::string_view keyword, std::string_view mode);

// The keyword with every accented or apostrophed word that becomes a root written bare; ""
// when no word changed.
std::string nudaDaAccentata(std::string_view keyword);

}  // namespace breluna::engine
