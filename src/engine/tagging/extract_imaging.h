// The imaging-report reader. Radiology, ultrasound, echocardiography, nuclear-medicine and
// densitometry reports follow a loose layout: the examination title (modality and district), the
// clinical question, the technique, the findings, the conclusions, the radiation-dose class and
// the radiologist's signature. isImagingReport tells such a report from other texts;
// EstraiDatiImaging reads it into a record:
//
//   if (isImagingReport(text))
//     if (auto r = EstraiDatiImaging(text, file, docDate)) use(r->Modalita, r->Conclusioni);
//
// Pure functions over the start-up tables (the modality map of the medical taxonomy); the
// expressions are compiled once at start (initExtractImaging).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct LesioneEstratta {
  std::string Sede;         // «apicale», or ""
  std::string Descrizione;  // the sentence fragment up to its full stop
  std::string Dimensione;   // «12x8 mm», «15 mm», or ""
};

struct MisurazioneImaging {
  std::string Struttura;  // «diametro trasverso», «ALVI» …
  std::string Valore;     // «38 mm», «12.5 %»
};

// One imaging report.
struct DatiImaging {
  std::string Modalita;        // canonical modality (TC, RM, ecografia, angio-TC …) or ""
  std::string DistrettoEsame;  // lower case, or ""
  std::string Struttura;       // the hospital line
  std::string Radiologo;
  std::optional<Time> DataEsame;
  std::string QuesitoClinico, Tecnica, Reperti, Conclusioni;
  std::vector<LesioneEstratta> Lesioni;         // at most 10
  std::vector<MisurazioneImaging> Misurazioni;  // at most 10
  bool ConMdc = false;                          // contrast medium given
  std::string ClasseDose;                       // I … IV or a range such as I-II, as written
};

// Keys "modalita", "distretto_esame", "struttura", "radiologo", "data_esame" (omitted when
// absent), "quesito_clinico", "tecnica", "reperti", "conclusioni", "lesioni" and "misurazioni"
// (omitted when empty), "con_mdc", "classe_dose" (omitted when empty).
Json ToJson(const LesioneEstratta& l);
Json ToJson(const MisurazioneImaging& m);
Json ToJson(const DatiImaging& d);

// Stage 1: compiles the expressions; one that does not compile stops the start.
startup::LoadResult initExtractImaging();

// An imaging report: a score of 3 or more from modality words, radiology departments and report
// markers in the first 3000 bytes. Never a discharge letter, never a text under 80 bytes.
bool isImagingReport(std::string_view text);

// The report's record; nullopt for a text under 50 bytes or one with neither findings nor
// conclusions. The file name and the date are not used.
std::optional<DatiImaging> EstraiDatiImaging(std::string_view text, std::string_view fileName, Time docDate);

// (modality, district) from the first examination title line; without one, the longest
// modality word of the first 2000 bytes, with no district; both "" when nothing fits.
std::pair<std::string, std::string> estraiModalitaDistretto(std::string_view text);
// The text after the first match of header up to the next section, signature or place-and-date
// line, without the radiation-protection notice; "" when the header is absent or the section
// has 2 bytes or fewer.
std::string estraiSezioneImaging(std::string_view text, const RE2& header);
// The technique sentence («Esame eseguito con …»), at most 500 bytes and never a split character;
// "" when there is none.
std::string estraiTecnicaImaging(std::string_view text);
// The findings: after a line reading only «Referto», else after the clinical-question line, else
// after the technique sentence, up to the conclusions, dose class, place-and-date line or
// signature; "" when there is no start or 9 bytes or fewer remain. The record is not used.
std::string estraiRepertiImaging(std::string_view text, const DatiImaging& record);
// Lesion sentences of twelve kinds (at most 3 of each kind), without repeats, at most 10.
std::vector<LesioneEstratta> estraiLesioni(std::string_view text);
// Named measurements («diametro … di 38 mm», «ALVI = 30»), one per structure, from the first 10.
std::vector<MisurazioneImaging> estraiMisurazioni(std::string_view text);
// «Data esecuzione: 12/03/2024» in the first 2000 bytes; nullopt when none or impossible.
std::optional<Time> estraiDataEsecuzioneImaging(std::string_view text);
// The radiologist's name after «Medico Radiologo Dott. …» in the last 600 bytes, or "".
std::string estraiRadiologo(std::string_view text);

// The clinical-question and conclusions headers, for callers of estraiSezioneImaging.
const RE2& headerQuesitoClinico();
const RE2& headerConclusioni();

}  // namespace breluna::engine
