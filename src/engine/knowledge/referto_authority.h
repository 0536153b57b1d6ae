// How much a report of a given type weighs as the source of a diagnosis: a histology report
// outweighs a specialist visit, which outweighs a laboratory sheet or an administrative paper.
// The certificate ranking takes the strongest source of each condition, the profile builder
// marks the strongest derivation primary, and the analysis driver shows each document's weight.
//
// `referto_authority.json` maps the canonical report-type labels (exact, case-sensitive) to
// weights, with a default for every other type:
//
//   double w = RefertoAuthority(d.TipoReferto);   // 2.2 for "Visita Cardiologica"
//
// Filled by the module's start-up step and only read afterwards, without locks.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

extern std::map<std::string, double> refertoAuthorityWeights;
extern double refertoAuthorityDefault;  // never 0: an absent or zero default reads as 1.0

// Reads the document. One that does not parse or decode is a document failure (the step logs
// "[referto_authority] parse error: %v"): the table stays empty and the default 1.0.
startup::LoadResult loadRefertoAuthority(const jsondoc::Source& docs = {});

// The weight of a report type; an empty or unknown type gets the default weight.
double RefertoAuthority(std::string_view tipoReferto);

}  // namespace breluna::engine
