// Laboratory values, vital parameters and clinical scales as reports write them: in prose
// («creatinina 1,2 mg/dl», «PA 140/90», «NYHA III»), as a body-mass index computed from weight
// and height, and in the tables of electronic-health-record printouts, where the value stands
// beside or below the analyte's label. The document tagger calls the three readers in this order
// and appends their "lab" tags:
//
//   for (auto& t : freeTextLabTags(doc, prepared)) tags.push_back(std::move(t));  // not for body fluids
//   if (auto bmi = bmiTag(doc, tags)) tags.push_back(std::move(*bmi));
//   for (auto& t : parseFSETabularLab(prepared, doc.NomeFile)) ...                // new names only
//
// The value table is compiled once at start-up (initMetatag); the readers only read it.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/startup.h"
#include "engine/model/doc_parsed.h"
#include "engine/model/tags.h"

namespace breluna::engine {

// Stage 1: compiles the value table; a pattern that does not compile stops the start.
startup::LoadResult initMetatag();

// One row of the value table: the analyte's name, its unit when none is written, and the
// expression whose group 1 is the value and group 2, when there is one, the unit as written.
struct LabTextPattern {
  std::string Nome;
  std::string DefaultUnit;
  std::string Pattern;
};
// The 98 rows, in the order their tags appear.
const std::vector<LabTextPattern>& labTextPatterns();

// Trimmed, lower-cased, without blanks and "^": the form under which units are compared.
std::string unitKey(std::string_view unit);

// Whether a visual acuity as written can be one: tenths («3/10», «10/10», up to «20/10»), a
// Snellen fraction («20/40», «6/18») or a bare number of tenths up to 20. Tenths glued by a scan
// («1/102», the OD and OS «1/10 2/10» of a row; «110» for «1/10») are none.
bool visusLeggibile(std::string_view v);
// Whether two written units can measure the same quantity: true when either is empty, when they
// are equal, or when either belongs to no known family; false only when both are known and no
// family holds both.
bool UnitFamilyCompatible(std::string_view a, std::string_view b);

// A sampling date written in the 45 bytes before position (the last one there), else the last
// one earlier in the same sentence (at most 300 bytes back), at midnight UTC; zero when there is
// none, when it is a birth date, when it is impossible or outside 1995-2035, or when it lies more
// than two days after the document date.
Time dataLabAdiacente(std::string_view text, size_t position, Time docDate);
// The same test in the width bytes before position only.
Time dataLabNellaFinestra(std::string_view text, size_t position, size_t width, Time docDate);

// Whether the clause of the value [s, e), whose measure's name starts at start, places it before
// the report dated docDate: a sampling date earlier than the report's, a year before the report's
// right after the value or right before its name («FEV1 62% nel 2023», «nel 2023 FEV1 62%»), or
// words of its clause that call it a past one («in precedenza», «precedente»). Never without a
// report date. `quando`, when given, takes the month or year written with the value («nel
// 11/2022»: 1 November 2022; «nel 2021»: 1 January 2021), left as it is when none is written.
bool valoreDelPassato(std::string_view text, size_t start, size_t s, size_t e, Time docDate, Time* quando = nullptr);

// The values of the prose: at most one tag per row, from its first match that survives the
// guards against years, dates, reference ranges, unit multipliers and foreign units. lineBreaks
// are the offsets of the prepared text where the report broke its lines (the preparation's
// boundaries and wraps): a table's header is looked for on the lines above its row.
std::vector<ClinicalTag> freeTextLabTags(const DocParsed& doc, std::string_view prepared,
                                         const std::vector<size_t>& lineBreaks = {});

// The name at pos (len bytes, in the lower-cased text) is followed by a measured value in a
// concentration unit, maybe behind a qualifier and a flag cell («vitamina d 15 l ng/ml»,
// «vitamina b12: 310 pg/ml»): a laboratory result, never a drug the patient takes.
bool valoreDiLaboratorioDopo(std::string_view lower, size_t pos, size_t len);

// The body-mass index from the last weight and height among the tags, unless a "BMI" tag exists
// or either is missing.
std::optional<ClinicalTag> bmiTag(const DocParsed& doc, const std::vector<ClinicalTag>& tags);

// The values of electronic-health-record tables: a known label with its value on the same line
// or the line below. Tags carry no date.
std::vector<ClinicalTag> parseFSETabularLab(std::string_view prepared, std::string_view fileName);

}  // namespace breluna::engine
