// Whether the certificate asks for a first assessment or for the re-assessment of an invalidity
// already recognised, and what in the reports says so: a commission verbale or an earlier
// certificate among the sources, an aggravation keyword or a civil-invalidity exemption code in
// a narrative or diagnosis section.
//
//   auto [tipo, ev] = DetectTipoCertificato(profile);   // "AGGRAVAMENTO" or "PRIMA_RICHIESTA"
//   if (!IsZero(ev.DataUltimoRiconoscimento)) ...
//
// Only reads the profile; logs nothing. The patterns are compiled by initAggravamento at start.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct AggravamentoEvidence {
  bool HasVerbale = false;                // a source names a commission verbale
  bool HasCertificatoPrecedente = false;  // a narrative section comes from an earlier certificate
  bool HasKeyword = false;
  bool HasEsenzione = false;              // a civil-invalidity exemption code (C01 … C99)
  int64_t NumCertificatiPrecedenti = 0;
  Time DataUltimoRiconoscimento{};        // the latest read from the source names; zero when none
  std::vector<std::string> Evidenze;      // one line per finding, in the order found
};

// Stage 1: compiles the exemption, earlier-certificate and commission-year patterns; a pattern
// that does not compile stops the start.
startup::LoadResult initAggravamento();

// "AGGRAVAMENTO" when any of the four findings holds, else "PRIMA_RICHIESTA", with the evidence
// record filled as far as it goes. A keyword or exemption written under a negation («nessun
// aggravamento») does not count. Never fails.
std::pair<std::string, AggravamentoEvidence> DetectTipoCertificato(const ClinicalProfile& profile);

// The date of an earlier recognition that a source name carries: the day of a file named
// "certificato_N_dd-mm-yyyy_…" (midnight UTC), else 1 July of the year of "commissione inps
// yyyy"; the zero time when neither is there or the day does not exist.
Time estraiDataPrecedenteRiconoscimento(std::string_view source);

// The record as JSON, for inspection (the zero date as null).
Json ToJson(const AggravamentoEvidence& e);

}  // namespace breluna::engine
