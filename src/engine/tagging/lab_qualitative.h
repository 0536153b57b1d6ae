// Qualitative laboratory results: the closed list of results recognised in a result column
// («negativo», «non rilevato», «tracce» …), reported verbatim and never interpreted, and the column
// headers that open a table of such results (lab_qualitative.json).
//
//   if (hasLabQualHeader(text)) ...read the rows; isEsitoQualitativo(cell) tells a result cell
#pragma once
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 2, step 36. A document that does not parse stops the start ("lab_qualitative.json: %v").
startup::LoadResult loadLabQualitative(const jsondoc::Source& docs = {});

// Lower-cased, its blank-separated words joined by single blanks, no white space at the ends.
std::string normalizzaSpaziSingoli(std::string_view text);

// Some line of the text, in its normalizzaSpaziSingoli form and not empty, contains a header
// marker («ESAME   ESITO  U.M.»).
bool hasLabQualHeader(std::string_view text);

// The text, in its normalizzaSpaziSingoli form, is one of the admitted qualitative results.
bool isEsitoQualitativo(std::string_view text);

}  // namespace breluna::engine
