// One written form for every laboratory unit («mg/dl» and «mg/dL», «10^3/µL» and «10*3/uL»),
// from normalizza_unita.json. Only the written form changes, never the scale: forms of the same
// quantity at another scale (a count per mm³ against thousands per µL) are different units and
// pass unchanged, since renaming a unit without converting its value would falsify it. Units come
// out in plain ASCII ("u" for micro).
//
//   v.Unita = NormalizzaGrafiaUnita("piastrine", "x 10");   // "x10^3/uL": the cut form completed
#pragma once
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 2, step 70. A document that does not parse stops the start ("normalizza_unita.json: %v");
// so does a value of "equivalenti" that is not a list of texts
// ("normalizza_unita.json equivalenti[%q]: %v").
startup::LoadResult loadNormalizzaUnita(const jsondoc::Source& docs = {});

// Trimmed, lower-cased, blanks removed, «µ», «μ» and «?» (a micro sign lost on the way) as «u».
// Used for units and analyte names alike.
std::string chiaveUnita(std::string_view text);

// The unit to store for a value of the analyte: empty for an analyte that never has a unit and
// for placeholders («{#}», blank); a truncated form («x 10») completed from the analyte's name or
// else empty; the canonical form of a known written form; otherwise the unit exactly as given.
// A single full stop at the end closes the report's sentence and is dropped first («mg/24h.» is
// «mg/24h»); a unit with other dots keeps them all.
std::string NormalizzaGrafiaUnita(std::string_view analyte, std::string_view unit);

}  // namespace breluna::engine
