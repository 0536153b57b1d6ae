// Laboratory units: the same analyte reaches the engine as «mg/dL», «mg%», «mmol/L» or
// «µmol/L», and the numbers around a value are not always the value (a year, the multiplier of
// a unit, a calculation method written before a short name). This module normalises the written
// form of a unit, tells a unit from an ordinary word, converts a value into the unit of the
// laboratory range table and the reference range into the unit of a value, and holds three small
// guards of the free-text reader. Conversions serve comparisons only: values shown to the user
// are never converted.
//
//   auto [ok, v] = reconcileLabValue("glicemia", "mmol/L", 7);   // ok, v ≈ 126.1 (mg/dL)
//   auto r = reconcileLabRange("creatinina", "µmol/L");          // r.Min, r.Max in µmol/L
//
// Tables come from lab_unit_conversions.json and lab_anti_prefix.json, read once at start-up. A
// document that does not parse is ignored without a log line (the start-up trace marks its step
// failed): its tables stay empty, so different units never convert and no name is qualified.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1: empties the tables.
startup::LoadResult initLabUnitReconcile();
// Stage 2, steps 37 and 38.
startup::LoadResult loadLabUnitConversions(const jsondoc::Source& docs = {});
startup::LoadResult loadLabAntiPrefix(const jsondoc::Source& docs = {});

// Trimmed and lower-cased; «µ», «μ» and «micro» become «u», «²» becomes «2», blanks removed,
// «,» becomes «.».
std::string baseNormalizeUnit(std::string_view unit);

// Whether two written units are one unit once aliases are resolved («UI/L» and «U/L», «mcg/L»
// and «ng/mL»): a value keeps the interval printed for it only while its unit stays the same.
bool stessaUnita(std::string_view a, std::string_view b);

// Whether a written token can be a unit (empty counts as one); false for an ordinary word.
bool unitIsPlausible(std::string_view unit);

// The value in the range table's unit. A name without a range, an empty unit or the same
// canonical unit: (true, value unchanged). No factor between the units: (false, value).
std::pair<bool, double> reconcileLabValue(std::string_view name, std::string_view unit, double value);

// The reference range in the given unit. Min and Max are absent when not ok; Message says why
// when a range exists but the units cannot be compared. A RefMax of 900 or more (an open upper
// bound) is kept as it is.
struct ReconciledRange {
  std::optional<double> Min, Max;
  bool Ok = false;
  std::string Message;
};
ReconciledRange reconcileLabRange(std::string_view name, std::string_view unit);

// Whether the value in that unit, converted to the range unit, falls outside the physical limits:
// (true, why) or (false, "").
std::pair<bool, std::string> unitaImplausibilePerValore(std::string_view name, std::string_view unit, double value);

// A laboratory's out-of-range flag cell: "H", "L", "*", "+", "-", an arrow …
bool flagDiReferto(std::string_view cell);
// The unit written right after the first occurrence of anchor in text (within 24 bytes; a flag
// cell between is skipped), or "" when none or when what follows is not a plausible unit.
std::string unitaScrittaDopoValore(std::string_view text, std::string_view anchor);

// The laboratory's own verdict on a value, as its flag cell prints it: "H" (above: «H», «HH»,
// «↑», «(H)», «alto»), "L" (below: «L», «LL», «↓», «(L)», «basso»), "A" (out of range without a
// side: «*», «**», «+»), "" for anything else.
std::string flagNormalizzato(std::string_view cell);

// A reference interval as laboratories print it: «4,00 - 10,00», «< 31», «<= 5», «> 60»,
// «fino a 40», «inferiore a 125», «superiore a 60». nullopt when the text is none of those.
struct IntervalloRiferimento {
  std::optional<double> Min, Max;
};
std::optional<IntervalloRiferimento> leggiRiferimento(std::string_view text);

// What a laboratory row prints after its value: flag cells, one unit and one reference interval,
// in any order and nothing else («H  x10^3/uL  4,00 - 10,00», «mg/dL  < 115»). nullopt when
// anything else stands there: the prose goes on, and its numbers are no reference.
struct CodaDiRiga {
  std::string Flag;         // as flagNormalizzato gives it
  std::string Riferimento;  // the interval as printed, trimmed
  std::string Unita;        // the unit met, as written
};
// With untilForeign, a text that goes on after the row (table rows joined into one line) still
// gives the row when what was read before it is a table's own: an interval, or a flag and a unit.
std::optional<CodaDiRiga> leggiCodaDiRiga(std::string_view rest, bool untilForeign = false);

// «10», «100» … «1000000000» (a decimal comma allowed): a multiplier, not a value.
bool potenzaDiDieci(std::string_view number);

// The "/" at offset starts a unit token followed by blanks and a digit: the number before the
// slash belongs to the unit and the value follows («10^3/uL 250»).
bool moltiplicatoreDiUnita(std::string_view text, size_t offset);

// The name at offset is preceded (within 24 bytes) by a word that makes it mean something else
// («eGFR sec CK»: CK is the formula, not creatine kinase). False at offset 0.
bool nomeQualificatoDaAltro(std::string_view name, std::string_view text, size_t offset);

}  // namespace breluna::engine
