// The date since which a condition has been known, read from the clause that names it: an onset
// phrase ("noto dal", "esordio nel", "diagnosticato il" …) followed by a full date, a month and
// year, a year or a two-digit year, or a decade ("negli anni '80", read as its middle year).
//
//   Time since = extractDataPrimaDiagnosi("diabete mellito noto dal 03/2015", now);  // 1 March 2015 UTC
//   if (IsZero(since)) ...                                                      // no date found
#pragma once
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Midnight UTC of the first onset date the clause gives, years 1920 to the year after `now`'s
// only; the zero time when none is found. Each of the five forms tries only its leftmost match.
Time extractDataPrimaDiagnosi(std::string_view clause, Time now);

// One onset a clause writes: the bytes of its phrase and the date it gives. A period of life
// («dall'adolescenza», «dalla nascita») is an onset without a year: its date is zero. A date in
// brackets with no words of its own («esiti di emorragia cerebrale (10/2024)», «(2019)») is the
// date of the words right before it, never of those after.
struct OnsetMention {
  size_t start = 0, end = 0;
  Time date{};
  bool lifePeriod = false;
  bool bracketed = false;
  // An onset written as the patient's age («dall'età di 40 anni», «all'età di 52 anni»): its date
  // is zero here, the caller who knows the birth year reads it.
  int ageYears = 0;
};

// Every onset the clause writes, in text order: the forms above, a day and a month in words
// («dal settembre 2025», «diagnosticato il 3 marzo 2019»), a period of life and a bare date in
// brackets (a year, a month and year, a full date). A date out of range is left out. Where two
// forms read the same bytes, the fuller form stands. An age («dall'età di 40 anni») is an onset
// with ageYears set and no date.
std::vector<OnsetMention> onsetMentions(std::string_view clause, Time now);

// Whether the date [ds, de) of the lower-cased text, written before the words [ks, ke), dates
// another item of a list: a comma stands between them, and the date's own item holds words of its
// own besides the ones that introduce a date («colecistectomia nel 2015, frattura del femore»,
// «ernia operata nel 2010, ipertensione arteriosa», «nel 2015 colecistectomia, frattura»), or an
// «e» right after a date that ends words of its own joins them («trattata con laser nel 2016 e da
// neuropatia»). A date
// its item gives alone stands («nel 2012, fibrillazione atriale»), and so does a date after the
// words («linfoma …, trattato nel 2020»: what befell them).
bool dateOfAnotherItem(std::string_view low, size_t ds, size_t de, size_t ks, size_t ke);

// Whether the date mention [s, e) of the lower-cased text (an onset phrase or a bare year, ending
// with its four-digit year) is the day a care or a therapy began rather than the condition's
// onset: in its item, a «since» right before the date and care words before that («in terapia con metformina dal 2016», «seguito presso il nostro servizio dal
// 2021», «in carico all'ambulatorio dal 2018»), with no onset word («noto dal 2007», «diagnosi»).
// A support that is a condition of its own (dialysis, home oxygen) is never such a care, and a
// date of an event («operato nel 2011») never is either.
bool datesCareStart(std::string_view low, size_t s, size_t e);

// Whether the date mention starting at s of the lower-cased text is the end of a course rather than
// a beginning: a therapy or a follow-up taken «fino al 2022», «sino al 2019», a habit given up
// («ex fumatore, ha smesso nel 2018»). No condition begins on such a date. (The year a treatment was completed stays: it follows the diagnosis closely.)
bool datesAnEnd(std::string_view low, size_t s);

// Whether the date mention starting at s of the lower-cased text is the day of a check-up, a visit
// or a stay its item tells before it («ultimo controllo cardiologico nel 2023», «ricoverato nel
// 2019 per polmonite»): an event of the care, never the condition's onset. An item that writes an
// onset word («diagnosticata a una visita nel 2010») keeps its date. The stay is the own event of
// the condition it was for, written after the date («per polmonite»): the caller weighs that.
bool datesACheckUp(std::string_view low, size_t s);

// Stage 2 of the module: compiles the expressions.
startup::LoadResult initDataPrimaDiagnosi();

}  // namespace breluna::engine
