// Laboratory values on their way into the profile, and the number reading that every reader of a
// value shares.
//
// The taggers pass every extracted value through NormalizeLabValue, which repairs the unit's
// written form and Italian thousands separators, converts a few analytes reported in another
// unit (HbA1c in mmol/mol, glucose in mmol/L, creatinine in µmol/L …) and rejects implausible
// readings; they drop a rejected value:
//
//   auto n = NormalizeLabValue("creatinina", "88.4", "µmol/L");   // {"1.00", "mg/dL", false}
//   if (!n.Reject) emit(n.Valore, n.Unita);
//
// parseLabFloat reads the number at the start of a value as the profile keeps it («7,2»,
// «12.5 mg/dl»); isLabRelevant tells whether a value deserves a mention in the rule-based texts.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/profile/build_profile.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Analytes whose newest value always wins, whatever report it comes from.
extern const std::set<std::string, std::less<>> labsNewestWins;
// Analytes whose values are discarded without a unit (INR is accepted without one).
extern const std::set<std::string, std::less<>> labsUnitRequired;

struct NormalizedLabValue {
  std::string Valore;
  std::string Unita;
  bool Reject = false;
};

// name: the canonical analyte name; value: the value with its decimal comma already a point;
// unit: as read. Never fails: a value that does not read as a number skips the rules that need
// one. Numbers it rewrites are written in fixed point with the rule's decimals.
NormalizedLabValue NormalizeLabValue(std::string_view name, std::string_view value, std::string_view unit);

// The number at the start of the text (after blanks and tabs); whatever follows is ignored; 0
// when no number begins the text. A decimal comma reads as a point, and when a point comes
// before the comma the points are thousands separators («1.234,5» is 1234.5).
double parseLabFloat(std::string_view text);

// A clinical scale whose condition is present, or any value outside its reference range. A value
// that reads as 0 (or not as a number) is never relevant.
bool isLabRelevant(const std::set<std::string>& conditions, const ProfiloValore& value);

// The median of the values (0 for none); the input is not changed.
double medianFloat(std::vector<double> values);

// The profile builder's laboratory steps, on its working tables.
//
// One "lab" tag: the name through the synonyms, discarded without a unit when it looks like a
// year or the analyte needs one; otherwise it becomes the retained value when it wins over the
// one held (newest first for labsNewestWins, else an "analisi" value is not replaced by a newer
// value of a lower-ranked source), or adds a derivation to it; its number becomes a dated point
// unless that day already has one within 0.01; a unit becomes the analyte's last unit.
void mergeLabTag(LabTables& labs, const ClinicalTag& tag);
// For eight analytes whose worst recent value matters (HbA1c, INR, troponins, PCR, creatinine,
// BNP), the highest point of the six months before `now` becomes the retained value; its unit
// and derivations stay.
void applyRecentLabMaximum(LabTables& labs, Time now);
// Confidence, occurrences and suspicion of each value of the list (copies; the working table is
// not touched), then the values repeated across three or more analytes marked suspicious.
void gradeValoriLab(std::vector<ProfiloValore>& values, const LabTables& labs);

}  // namespace breluna::engine
