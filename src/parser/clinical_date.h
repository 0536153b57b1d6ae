// The clinical date of a report: the day of the event it records (examination, visit,
// discharge, sampling, signature), read from its text.
//
// The dates the report only cites are passed over first: an operation or an earlier visit its
// sentences tell («sottoposto a … in data …», «alla precedente visita del …»), a planned check.
// Labelled date patterns are then tried in a fixed order of preference over the text (over its
// first 3000 and last 2000 bytes when it is longer than 5000), a phrase written within a sentence
// of the body («… ha eseguito in data …») only after the signature's date, a label that heads a
// row of dated columns («Data prelievo 02/12/2025 10/12/2025 12/01/2026») by its newest; failing them, the
// first plain date near the start, then near the end, that is not a birth date (the newest column
// or row of a table of dated columns or rows). Dates are day/month/year with a four-digit year; a
// date found is midnight UTC of that day.
//
//   Time t = extractClinicalDate(doc.Testo, now);   // the zero time when there is none
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "common/clock.h"

namespace breluna::parser {

// Compiles the date patterns (they are fixed; a failure is a programming error and is returned).
bool ClinicalDateStartup();

// The date the report is about, or the zero time when none is found. `now` is the analysis's
// «now» (a reader never reads the clock itself); the zero time sets no upper bound.
Time extractClinicalDate(std::string_view text, Time now);
// The same, passing over the patient's birth days the other reports of the folder give: a diary or
// a form the patient fills in may write a bare birth date after the name, with no label and no
// later full date to tell it from the day of the report.
Time extractClinicalDate(std::string_view text, Time now, std::span<const Time> knownBirths);

// One visit of a report that records several in turn («Prima visita 02/02/2022 …», «Controllo
// 18/10/2025: …»): where its heading opens a line, and its day.
struct DatedVisit {
  size_t from = 0;
  Time date{};
};
// The visits of a report that records two or more of different days, in the order written; empty
// otherwise. Such a report is of its newest visit, and each visit's findings are of its own day.
// A plan of a later check («Prossimo controllo: …», «controllo tra tre mesi») opens no visit.
std::vector<DatedVisit> DatedVisits(std::string_view text, Time now);
// Such a report with its newest visit first, under the report's heading, and the older ones after
// it from the newest down: every reader that takes a report's first score, stage or state then
// takes today's. Any other text is returned as it is.
std::string NewestVisitFirst(std::string_view text, Time now);

// The birth days a report writes with a label («nata il …», «data di nascita») or in a fiscal
// code, each at midnight UTC.
std::vector<Time> WrittenBirthDays(std::string_view text, Time now);

// The date of day, month and year as written, or the zero time when the parts are malformed,
// the day does not exist (31/02 is refused, never rolled over) or the year lies outside 1920 to
// the year of `now` plus one (no upper bound when `now` is the zero time).
Time parseItalianDate(std::string_view day, std::string_view month, std::string_view year, Time now);

// The labels a report writes before a patient's birth date: «nato/nata (a Lodi) il», «data di
// nascita», «d.n.», «DDN», the short «n.» of letter headings, «FEM -»/«MAS -» of a registry line,
// «DOB». One list for every reader of a birth date: the date finder skips what it introduces, the
// record keeps its year, the demographics its age.
extern const std::string_view kBirthLabel;

// A labelled birth date with digits: groups day, month, four-digit year.
const RE2& WrittenBirthDate();

}  // namespace breluna::parser
