// Reference thresholds: a keyword that stands right after a bound or a range ("hba1c < 6,5
// diabete", "glicemia 70-110 diabete") names the band of a reference table, not a diagnosis of
// the patient. The matcher skips such an occurrence.
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1: compiles the two expressions; one that does not compile stops the start.
startup::LoadResult initSogliaRiferimento();

// The up to 24 bytes before pos, cut after their last ":", ")" or ";", end with a comparison
// ("< 6,5") or a numeric range ("70 - 110"). False for pos 0; pos is clamped to the text.
bool sogliaDiRiferimento(std::string_view text, size_t pos);

}  // namespace breluna::engine
