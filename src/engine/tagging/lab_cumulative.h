// The cumulative laboratory report: one column per sampling day, one row per analyte,
//
//   Esame          03/02/2025  05/05/2025  04/08/2025  Unità   Riferimento
//   Creatinina          1,91        2,05        2,20   mg/dL   0,67 - 1,17
//   Potassio            5,1         -           5,6    mmol/L  3,5 - 5,1
//
// Every cell is a value of its own day: three creatinine values on three dates. A "-" or an empty
// cell is an exam not done that day. The columns are those of the printed page (the reader's
// layout text), found by the position of each date in the header; where the blanks of the page
// were squeezed (a word processor's tabs), by the order of the cells. A column may be dated by a
// month and year («03/2025», «mar-25», «marzo 2025») or a day and month of the report's year
// («14/04»), each value by its own column.
//
// A table turned the other way, one column per analyte and one row per sampling day, is read
// too, each value with its row's day:
//
//   Data      Creatinina   eGFR   Proteinuria
//   03/2023   1,4          52     0,3 g/die
//   06/2026   1,9          34     0,8 g/die
//
//   auto tags = cumulativeLabTags(doc);  // "lab" tags, each with its column's or its row's date
#pragma once
#include <vector>

#include "engine/model/doc_parsed.h"
#include "engine/model/tags.h"

namespace breluna::engine {

std::vector<ClinicalTag> cumulativeLabTags(const DocParsed& doc);

}  // namespace breluna::engine
