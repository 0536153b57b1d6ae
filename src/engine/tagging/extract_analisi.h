// The laboratory-report reader. Laboratory reports list analytes in columns (date, name, unit,
// result) or, in letters and summaries, as running text; isAnalisiLab recognises one and
// EstraiDatiAnalisi reads its values with canonical analyte names:
//
//   if (isAnalisiLab(text))
//     if (auto a = EstraiDatiAnalisi(text, file, docDate)) for (const auto& v : a->Valori) use(v);
//
// Columns of a laboratory printout hold names, results, units and ranges side by side; telling a
// unit column from a result or a range is what lets a reader take the right cell as the unit:
//
//   if (sembraUnitaLab("mg/dL")) unit = "mg/dL";    // true; "negativo", "3.5 - 5" and "" are not
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

namespace breluna::engine {

// One value of a laboratory report.
struct ValoreLabEstratto {
  std::string NomeOriginale;  // the test name as written
  std::string NomeNorm;       // canonical analyte name, "" when no alias fits
  std::string Valore;         // result with a decimal point, or a qualitative outcome as written
  std::string Unita;          // unit as written, or ""
  std::optional<Time> Data;   // the row's own date
  bool FuoriRange = false;    // the row was flagged with a trailing asterisk
};

// What a laboratory report says; values are unique by NomeNorm (the first row wins).
struct DatiAnalisi {
  std::string Laboratorio;            // the hospital line
  std::optional<Time> DataPrelievo;   // sampling date
  std::vector<ValoreLabEstratto> Valori;
};

// The text reads as a laboratory report (never a discharge letter).
bool isAnalisiLab(std::string_view text);
// The report's values; nullopt when there is none. File name and document date are not used.
std::optional<DatiAnalisi> EstraiDatiAnalisi(std::string_view text, std::string_view file, Time docDate);

// Whether a cell looks like a laboratory unit: at most 12 characters, not a qualitative result,
// with a letter (µ and μ count), no digit unless it holds "^" or "/" («x10^3/uL»), and no " - ".
bool sembraUnitaLab(std::string_view text);

}  // namespace breluna::engine
