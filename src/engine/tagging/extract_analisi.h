// The laboratory-report reader. A laboratory printout lists analytes in columns (date, test
// name, unit, result), sometimes a table of qualitative outcomes («ESAME  ESITO  U.M.»), and
// letters quote values in running text («glicemia 110 mg/dl, creatinina 1,2»). isAnalisiLab
// tells such a report from other texts; EstraiDatiAnalisi reads its values with the engine's
// canonical analyte names, the first row of an analyte winning:
//
//   if (isAnalisiLab(text))
//     if (auto r = EstraiDatiAnalisi(text, file, docDate)) for (const auto& v : r->Valori) ...
//   if (sembraUnitaLab("mg/dL")) unit = "mg/dL";    // true; "negativo", "3.5 - 5" and "" are not
//
// Pure functions over the start-up tables (aliases, matrix guard, qualitative outcomes, unit
// tables, the value table); the expressions are compiled once at start (initExtractAnalisi).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

// One value of a laboratory report.
struct ValoreLabEstratto {
  std::string NomeOriginale;  // the test name as written
  std::string NomeNorm;       // canonical analyte name, "" when no alias fits
  std::string Valore;         // decimal point, or a qualitative outcome as written
  std::string Unita;          // as written, or ""
  std::optional<Time> Data;   // the row's own date
  bool FuoriRange = false;    // the row ended with an asterisk
  std::string Flag;           // the row's flag cell: "H", "L", "A" or ""
  std::string Riferimento;    // the row's reference interval as printed, or ""
};

// One laboratory report: the hospital line, the sampling date and the values in row order.
struct DatiAnalisi {
  std::string Laboratorio;
  std::optional<Time> DataPrelievo;
  std::vector<ValoreLabEstratto> Valori;
};

// Keys "nome_originale", "nome_norm", "valore", "unita", "data" (omitted when absent),
// "fuori_range", "flag" and "riferimento" (omitted when empty); and "laboratorio", "data_prelievo" (omitted when absent), "valori".
Json ToJson(const ValoreLabEstratto& v);
Json ToJson(const DatiAnalisi& d);

// Stage 1: compiles the expressions; one that does not compile stops the start.
startup::LoadResult initExtractAnalisi();

// A laboratory report: a score of 3 or more from laboratory phrases, units, tabular rows, a
// qualitative-results header and analyte names in the first 3000 bytes. Never a discharge
// letter, never a text under 50 bytes.
bool isAnalisiLab(std::string_view text);

// The report's record; nullopt for a text under 30 bytes or when no value is read. The tabular
// values come first; running-text values are added only when fewer than 3 tabular ones exist,
// and never for an analyte already held. The file name is not used; the date bounds the dates
// read in running text.
std::optional<DatiAnalisi> EstraiDatiAnalisi(std::string_view text, std::string_view fileName, Time docDate);

// The rows «date  name  [unit]  value[*]» and, under a qualitative-results header, the rows
// «name  outcome  [unit]», unique by canonical name (first wins).
std::vector<ValoreLabEstratto> estraiValoriTabellari(std::string_view text);
// A row of a qualitative-results table: nullopt when it has fewer than two columns, when its
// first column names no analyte or when no later column is an admitted outcome.
std::optional<ValoreLabEstratto> parseRigaQualitativa(std::string_view line, bool flagged);
// «name value [unit]» followed by a comma, semicolon, parenthesis or line end, one per analyte;
// a name ending in a comparison («inferiore a») gives no value. Each value carries the date
// written right before it or earlier in its sentence (none after docDate), else no date.
std::vector<ValoreLabEstratto> estraiValoriNarrativi(std::string_view text, Time docDate = {});

// The canonical analyte name of a written test name: its exact alias, else the alias that is
// its longest prefix; "" when none, or when the name marks a non-blood sample that the analyte
// may not come from («creatinina urine spot»).
std::string normalizzaNomeLab(std::string_view name);
// Trimmed, the first comma made a point.
std::string normalizzaValore(std::string_view text);
// The unit kept for a value: "" for a token that is no unit, or for a unit that would put the
// number beyond the analyte's physical limits; otherwise the unit as given.
std::string unitaCatturataPerAnalita(std::string_view name, std::string_view value, std::string_view unit);

// Whether a cell looks like a laboratory unit: at most 12 characters, not a qualitative result,
// with a letter (µ and μ count), no digit unless it holds "^" or "/" («x10^3/uL»), and no " - ".
bool sembraUnitaLab(std::string_view text);

// The sampling date («Data prelievo: 12/03/2024», else «Data esame/campione: …») in the first
// 1500 bytes; nullopt when none or impossible.
std::optional<Time> estraiDataPrelievo(std::string_view text);

}  // namespace breluna::engine
