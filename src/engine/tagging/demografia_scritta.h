// What one report writes that tells the patient's age, sex and fiscal code, read with the report
// so that the demographics weigh the reports' readings and never go back to their texts.
//
//   r.Demografia = LeggiDemografia(doc.Testo);   // the tagger, once per report
//
// The fiscal codes are scored as knowledge/fiscal_code.h scores them; sex, birth dates and a
// stated age are read in the first 1024 bytes; the forms of address and agreement in the whole
// text.
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"
#include "engine/model/record.h"

namespace breluna::engine {

DemografiaScritta LeggiDemografia(std::string_view text);

// Stage 1: the month table and the compiled expressions (a failure stops the start).
startup::LoadResult initDemografiaScritta();

}  // namespace breluna::engine
