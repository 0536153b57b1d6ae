// The laboratory-report reader. Columns of a laboratory printout hold names, results, units and
// ranges side by side; telling a unit column from a result or a range is what lets a reader take
// the right cell as the unit:
//
//   if (sembraUnitaLab("mg/dL")) unit = "mg/dL";    // true; "negativo", "3.5 - 5" and "" are not
#pragma once
#include <string_view>

namespace breluna::engine {

// Whether a cell looks like a laboratory unit: at most 12 characters, not a qualitative result,
// with a letter (µ and μ count), no digit unless it holds "^" or "/" («x10^3/uL»), and no " - ".
bool sembraUnitaLab(std::string_view text);

}  // namespace breluna::engine
