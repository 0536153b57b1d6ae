// A lung-function table as a laboratory prints it and a scan gives it back: a header naming the
// columns (predicted, measured, percentage of the predicted), then a row per parameter with the
// litres and the percentage side by side.
//
//   Parametro      Teorico   Misurato   % teorico
//   FEV1 (L)       2,97      1,36       46
//
// The series of FEV1 and FVC are percentages of the predicted: a row's litres or its predicted
// value read in their place would grade an obstruction that is not there. Each row's cells are
// placed under the header's columns one to one; a row whose cells cannot be placed, or a header
// with no column of the predicted's percentage (only «pre» and «post» a bronchodilator), gives no
// percentage. A header or a row broken over lines by the scan («%» on one line, «teorico» on the
// next; the name on one line, each cell on its own) is read as one.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace breluna::engine {

struct RigaSpirometrica {
  std::string Nome;              // "FEV1" or "FVC"
  size_t Inizio = 0, Fine = 0;   // the row in the text, from its name to its last cell
  bool Incerta = false;          // under a header, yet its cells do not line up with the columns
  std::string Percento;          // the cell of the predicted's percentage as written, "" when none
  size_t PercentoInizio = 0, PercentoFine = 0;
  std::string Litri;             // the one measured cell of a row in litres, "" when none or several
};

// The FEV1 and FVC rows of the lung-function tables of `lines` (the report's text with its line
// breaks), each under a header of columns in the lines right above it. A row without such a
// header is no table row and is not listed; the ratio FEV1/FVC is no row of either.
std::vector<RigaSpirometrica> righeSpirometriche(std::string_view lines);

}  // namespace breluna::engine
