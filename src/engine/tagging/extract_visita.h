// The specialist-visit reader. A visit report (visita specialistica, consulenza, also an
// endoscopy report) states the specialty, the reason for the visit, the history, the physical
// examination with its measurements, the conclusions and the advice with the drugs to take.
// isVisitaSpecialistica recognises one; EstraiDatiVisita reads it:
//
//   if (isVisitaSpecialistica(text))
//     if (auto v = EstraiDatiVisita(text, file, docDate)) for (const auto& p : v->ParametriVitali) use(p);
//
// Pure functions over start-up tables; the expressions are compiled once in stage 1.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "common/clock.h"
#include "engine/knowledge/startup.h"
#include "engine/tagging/extract_dimissione.h"

namespace breluna::engine {

// A vital or specialty parameter read in the examination ("PA" "130/80" "mmHg").
struct ParametroVitale {
  std::string Nome;
  std::string Valore;
  std::string Unita;
};

struct DatiVisita {
  std::string Specialita;  // canonical, lower case, or ""
  std::string Medico;
  std::optional<Time> DataVisita;
  std::string Struttura;   // the hospital line
  std::string MotivoVisita;
  std::string Anamnesi;
  std::string EsameObiettivo;
  std::string Conclusioni;
  std::string Consigli;
  std::vector<DiagnosiEstratta> Diagnosi;
  std::vector<FarmacoEstratto> Farmaci;
  std::vector<ParametroVitale> ParametriVitali;
  std::map<std::string, std::string> SezioniRaw;
};

// A score of 2 or more: a visit or endoscopy phrase in the first 3000 bytes is worth 2, each
// report marker ("esame obiettivo", "cordiali saluti" …) 1. Texts under 80 bytes and discharge
// letters are never visits.
bool isVisitaSpecialistica(std::string_view text);
// The visit's record; nullopt only for a text shorter than 50 bytes.
std::optional<DatiVisita> EstraiDatiVisita(std::string_view text, std::string_view file, Time docDate);
// Section key -> raw content, as the discharge-letter splitter but with an 80-byte window.
std::map<std::string, std::string> splitSezioniVisita(std::string_view text);
// The specialty named in the first 2000 bytes ("visita cardiologica", "U.O. NEUROLOGIA",
// an endoscopy gives gastroenterologia); "" when none.
std::string identificaSpecialita(std::string_view text);
// A specialty word mapped by the longest fitting stem of the taxonomy; the lower-cased word
// itself when no stem fits.
std::string normalizzaSpecialita(std::string_view word);
// PA, FC, SpO2, FR, peso, altezza always; visus and eye pressure in oculistica; blood gases and
// spirometry in pneumologia; FEV1 in any other specialty. First match of each.
std::vector<ParametroVitale> estraiParametriVitali(std::string_view text, std::string_view specialita);
// The first group (else the second) of the first match whose number lies in [min, max], comma
// read as a point; "" when none.
std::string misuraPlausibile(std::string_view text, const RE2& pattern, double min, double max);
// "Data (di) esecuzione:" else "Data visita:" in the first 1500 bytes.
std::optional<Time> estraiDataVisita(std::string_view text);
// The signing physician's name in the last 500 bytes; "" when none.
std::string estraiMedico(std::string_view text);

// Stage 1: compiles the visit's expressions; one that does not compile stops the start.
startup::LoadResult initExtractVisita();

}  // namespace breluna::engine
