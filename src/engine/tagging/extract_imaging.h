// The imaging-report reader. Radiology and other imaging reports (CT, MRI, X-ray, ultrasound,
// echocardiography, nuclear medicine, densitometry) carry the examination with its modality and
// district, the clinical question, the findings, the conclusions and the lesions described;
// isImagingReport recognises one and EstraiDatiImaging reads it:
//
//   if (isImagingReport(text))
//     if (auto r = EstraiDatiImaging(text, file, docDate)) use(r->Modalita, r->Conclusioni);
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

namespace breluna::engine {

struct LesioneEstratta {
  std::string Sede;
  std::string Descrizione;
  std::string Dimensione;  // "12x8 mm", or ""
};
struct MisurazioneImaging {
  std::string Struttura;
  std::string Valore;
};

// What an imaging report says.
struct DatiImaging {
  std::string Modalita;        // canonical modality (TC, RM, Rx, ecografia …), or ""
  std::string DistrettoEsame;  // examined district, lower case, or ""
  std::string Struttura;       // the hospital line
  std::string Radiologo;
  std::optional<Time> DataEsame;
  std::string QuesitoClinico;
  std::string Tecnica;
  std::string Reperti;
  std::string Conclusioni;
  std::vector<LesioneEstratta> Lesioni;           // at most 10
  std::vector<MisurazioneImaging> Misurazioni;    // at most 10
  bool ConMdc = false;
  std::string ClasseDose;
};

// The text reads as an imaging report (never a discharge letter).
bool isImagingReport(std::string_view text);
// The report's record; nullopt for a short text or one with neither findings nor conclusions.
// File name and document date are not used.
std::optional<DatiImaging> EstraiDatiImaging(std::string_view text, std::string_view file, Time docDate);

}  // namespace breluna::engine
