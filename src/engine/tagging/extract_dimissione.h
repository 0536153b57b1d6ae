// The discharge-letter reader and the report helpers the other readers share.
//
// A hospital discharge letter carries the richest account of an admission: why the patient came
// in, the diagnoses at discharge, the course of the stay, the drugs for home and the procedures
// performed. isDimissioneLetter recognises one; EstraiDatiDimissione splits it at its section
// headers into a DatiDimissione record:
//
//   if (isDimissioneLetter(text))
//     if (auto d = EstraiDatiDimissione(text, file, docDate)) use(d->DiagnosiDimissione, d->Farmaci);
//
// The visit, laboratory and imaging readers share estraiOspedale (the hospital line),
// estraiPrimaData (the first day/month/year date) and pulisciSezione (a section without pasted
// program code, radiation notices and excess length); the certificate builders share the
// code-noise test isCodeNoiseLine.
//
// Drug lines of discharge letters and specialist visits: a therapy section lists the drugs to
// take at home, one or several per line — a name, a strength, a posology ("1 cp ore 8"),
// sometimes a duration or an as-needed clause — with the posology often broken onto the next
// line. estraiFarmaci reads a discharge letter's section, estraiFarmaciVisita a visit's (which
// also keeps a bare known drug name written in prose); extractDosePosologyNearDrug reads the dose
// and posology that follow a drug mention anywhere in a text.
//
//   for (const FarmacoEstratto& f : estraiFarmaci(sezioneTerapia)) ...
//   auto [dose, posologia] = extractDosePosologyNearDrug(prepared, pos, keyword.size());
//
// Pure functions over the start-up tables (drug table, therapy keywords); patterns compiled once.
#pragma once
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct FarmacoEstratto {
  std::string Nome;       // the drug as written
  std::string Dose;       // strength with its unit
  std::string Posologia;
  std::string Durata;     // lower case
  bool AlBisogno = false;
  // What the line says of a course that is not simply taken («… per 3 giorni, poi
  // sospendere»: "concluso"; «da iniziare»: "programmato"); empty for a drug in course.
  std::string Stato;
};
// Keys "nome", "dose", "posologia", "durata" (the last three omitted when empty), "al_bisogno",
// "stato" (omitted when empty).
Json ToJson(const FarmacoEstratto& f);

// The pieces of a line split at every ", " followed by a capital A-Z (the separator belongs to
// no piece); the line itself when there is no such place.
std::vector<std::string> splitFarmaciLine(std::string_view line);
// Trimmed non-empty lines; a line that starts with a count and a unit of administration ("1 cp")
// is appended, after a blank, to the previous line.
std::vector<std::string> joinContinuationLines(const std::vector<std::string>& lines);
// One drug piece read by the strength-line or the form-line pattern; an empty record when
// neither reads it.
FarmacoEstratto parseSingleFarmaco(std::string_view piece);

// The drugs of a discharge letter's therapy section, in order of appearance; a drug its line
// says is no longer taken («Ramipril 5 mg: sospeso») is left out (farmacoNonPiuAssunto).
std::vector<FarmacoEstratto> estraiFarmaci(std::string_view section);
// The drugs of a visit's therapy section, as estraiFarmaci; a piece no pattern reads still gives
// its first known drug word (matchKnownDrug) as a drug without dose or posology.
std::vector<FarmacoEstratto> estraiFarmaciVisita(std::string_view section);
// The first word of the piece, longer than 2 bytes once trimmed of punctuation and lower-cased,
// that is a key of the drug table or a therapy keyword; "" when none.
std::string matchKnownDrug(std::string_view piece);

// Dose and posology written right after the mention [start, start+length): both empty when the
// mention does not end before the end of the text or nothing follows it; a concentration
// ("5 mg/ml") is no dose.
std::pair<std::string, std::string> extractDosePosologyNearDrug(std::string_view text, size_t start, size_t length);
// Whether the words after the mention [start, start+length), up to the next drug, give it as
// taken only when needed («al bisogno», «se dolore»).
bool asNeededNearDrug(std::string_view text, size_t start, size_t length);
// The time the words after the mention, up to the next drug, bound its course to («per 35
// giorni», «x 7 gg») with the words that follow it up to the next drug («per 14 giorni ogni
// 21»), as a therapy list's line writes them; empty when they bound none. A course
// written in prose («Terapia: enoxaparina 4000 UI per 35 giorni, paracetamolo …») ends as the
// same course written on a list's line.
std::string durationNearDrug(std::string_view text, size_t start, size_t length);

// One diagnosis of a diagnosis section.
struct DiagnosiEstratta {
  std::string Testo;
  std::string ICD9;   // an ICD-9-CM code written inline, or ""
  std::string Tipo;   // "principale" or "comorbidita"
  bool Acuta = false;
  bool Cronica = false;
};
// A procedure or a planned follow-up: its line and the first date written in it.
struct ProceduraEstratta {
  std::string Testo;
  std::optional<Time> Data;
};
struct ControlloEstratto {
  std::string Testo;
  std::optional<Time> Data;
};

// What a discharge letter says. Text fields are cleaned sections, empty when missing.
struct DatiDimissione {
  std::string Reparto;
  std::string Ospedale;
  std::optional<Time> DataRicovero;
  std::optional<Time> DataDimissione;
  std::string MotivoRicovero;
  std::string DiagnosiIngresso;
  std::string DiagnosiDimissione;
  std::string DecorsoClinico;
  std::string Anamnesi;
  std::string EsameObiettivo;
  std::string AccertamentiEseguiti;
  std::string ProcedureInterventi;
  std::string StatoFunzionale;
  std::vector<DiagnosiEstratta> Diagnosi;
  std::vector<FarmacoEstratto> Farmaci;
  std::vector<ProceduraEstratta> Procedure;
  std::vector<ControlloEstratto> ControlliPrevisti;
  std::map<std::string, std::string> SezioniRaw;  // section key -> raw section text
};

// Two or more of the letter's phrases ("lettera di dimissione", "nosologico" …) in the first
// 3000 bytes; a text shorter than 100 bytes is never a letter.
bool isDimissioneLetter(std::string_view text);
// The letter's record; nullopt only for a text shorter than 50 bytes. File name and document
// date do not enter the record.
std::optional<DatiDimissione> EstraiDatiDimissione(std::string_view text, std::string_view file, Time docDate);
// Section key -> raw (untrimmed) content; sections with empty content are left out.
std::map<std::string, std::string> splitSezioniDimissione(std::string_view text);
// The diagnoses of a diagnosis section, split at sentences, list items and blank lines; the first
// one (not marked as a comorbidity) is the principal one, acute unless it says otherwise.
std::vector<DiagnosiEstratta> estraiDiagnosi(std::string_view text);
// Every trimmed line of at least 10 bytes not starting with "//"; the date is not used.
std::vector<ProceduraEstratta> estraiProcedure(std::string_view text, Time docDate);
// Every trimmed line of at least 5 bytes.
std::vector<ControlloEstratto> estraiControlli(std::string_view text);
// The ward named after a structure abbreviation (S.C., S.O.C., U.O., U.O.C.) that does not follow
// a letter, or the first of six lines starting with "sc ", "soc ", "u.o. ", "uo "; "" when none.
std::string estraiReparto(std::string_view header);
// The first of the first eight lines naming a hospital, clinic, care home or presidio, trimmed;
// "" when none.
std::string estraiOspedale(std::string_view text);
// The first day/month/year date (separators / . -) as midnight UTC; nullopt when there is none
// or the first one is no calendar date.
std::optional<Time> estraiPrimaData(std::string_view text);
// A section without program-code lines and radiation-protection notices, with at most two line
// feeds in a row, trimmed, and cut after a full stop or line feed near 2000 bytes (else at 1800,
// never inside a character).
std::string pulisciSezione(std::string_view text);
// The line looks like program code or markup pasted into a report.
bool isCodeNoiseLine(std::string_view line);
// The line, trimmed and lower-cased, belongs to the radiation-protection notice of imaging
// reports ("classe di dose", "secondo l'art", "d.lgs 101/2020", "radiazioni ionizzanti").
bool isAvvisoRadioprotezione(std::string_view line);

// One row of a section table: the section key and its compiled header expression (the header
// includes its separator and the blanks after it).
struct SectionHeader {
  std::string_view key;
  const RE2* re = nullptr;
};
namespace detail {
// The section splitter of letters and visits: the first match of each header, sections ordered
// by content start (table order on ties); a section runs to the start of the next header, found
// again in the `window` bytes before the next content start; empty contents are left out.
std::map<std::string, std::string> splitSezioni(std::string_view text, std::span<const SectionHeader> table, size_t window);
}  // namespace detail

// The diagnoses of a visit's conclusions: split as estraiDiagnosi; closing and advice phrases
// are skipped, and only the first piece of the split list can be the principal one.
std::vector<DiagnosiEstratta> estraiDiagnosiVisita(std::string_view text);

// Stage 1: compiles the letter's and the drug lines' expressions; one that does not compile
// stops the start.
startup::LoadResult initExtractDimissione();

}  // namespace breluna::engine
