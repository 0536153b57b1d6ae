// The leukocyte formula is written both as percentages and as absolute counts under the same
// names; the unit tells them apart. The tagger names a count "<base>_n" («linfociti_n») and a
// percentage "<base>» («linfociti»), whatever the report's name was (formula_leucocitaria.json).
//
//   tag.Nome = riconciliaFormulaLeucocitaria(tag.Nome, tag.Unita);   // "Neutrofili" + "/mmc" -> "Neutrofili_n"
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/tags.h"

namespace breluna::engine {

// Stage 2, step 25. A document that does not parse stops the start ("formula_leucocitaria.json: %v").
startup::LoadResult loadFormulaLeucocitaria(const jsondoc::Source& docs = {});

// The name for the unit: the base (the name without a final "_n") followed by "_n" for a count
// unit, the base alone for a percentage. A name outside the formula, an empty unit or a unit of
// neither kind leaves the name as it is. The base keeps its case; comparisons ignore case.
std::string riconciliaFormulaLeucocitaria(std::string_view name, std::string_view unit);

// The name, without a final "_n" and lower-cased, is a base name of the formula.
bool inFormulaLeucocitaria(std::string_view name);

// Renames every "lab" tag in place; other categories are left alone.
void riconciliaTagFormula(std::vector<ClinicalTag>& tags);

}  // namespace breluna::engine
