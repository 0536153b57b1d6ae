// Section texts without personal data. Before a report section is quoted in a certificate text
// or printed with the profile, the names of patients and physicians and the time stamps go:
//
//   std::string clean = StripSectionPII(p.Sezioni["anamnesi"]);   // trimmed, possibly empty
//
// Four expressions, applied in this order: an "situazione attuale osservazione dr. …" remark
// up to its first period or line end; the content of lines labelled paziente:, nome:, medico:
// and the like (the line break stays); date-and-time stamps in parentheses; a physician's title
// (dr, dott, dr.ssa, dott.ssa, in any case) followed by one to three capitalised name words.
// Then runs of blanks collapse to one and the ends are trimmed. Never fails.
#pragma once
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1: compiles the four expressions; one that does not compile stops the start.
startup::LoadResult initTypes();

std::string StripSectionPII(std::string_view text);

}  // namespace breluna::engine
