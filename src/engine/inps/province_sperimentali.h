// The provinces where the civil-invalidity reform runs as an experiment, in three phases (from
// 1 January 2025, 30 September 2025 and 1 March 2026).
//
//   if (auto p = IsProvinciaSperimentale("Forlì-Cesena")) p->Fase;   // 1
//
// The start dates are returned but compared with no date: a phase-3 province counts as in the
// experiment whatever the day. `province_sperimentali.json` is read once at start-up (stage 2);
// a document that does not parse stops the start with "province_sperimentali.json: %v".
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct ProvinciaSperimentale {
  std::string Nome;
  std::string Sigla;
  int Fase = 0;           // 1 to 3
  std::string AttivaDal;  // yyyy-mm-dd
};

// The experimental province a text names, recognised as IsProvinciaItaliana does against this
// registry; nothing when it names none. "Massa Carrara" is spelled with a space here, so
// "Massa-Carrara" is found only through its abbreviation.
std::optional<ProvinciaSperimentale> IsProvinciaSperimentale(std::string_view text);

// Stage 1: empties the tables. Stage 2: reads `province_sperimentali.json` into them.
startup::LoadResult initProvinceSperimentali();
startup::LoadResult loadProvinceSperimentali(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
