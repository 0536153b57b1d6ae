// Dates and sections of the anamnesis: the report types that are not clinical reports, the
// patient's fiscal code and birth year as the documents show them, the keyword index of a
// profile's conditions with its nearest-keyword search (which tells which condition a word of a
// sentence listing several diagnoses belongs to), and the dating of the conditions: the date of
// first diagnosis from onset phrases and a history of the years the reports give them.
//
//   collectAllDates(profile);         // in the builder: first-diagnosis dates, then the history
//   CollectAnamnesisEvents(profile);  // in the driver, once documents and fiscal code are known
//   std::string cf = detectPatientCF(profile.Referti);   // "" when the reports do not agree
//   int born = detectBirthYear(profile.Referti, now);     // 0 when unknown
//   auto index = buildKeywordIndex(profile.Condizioni);
//   int owner = closestKwOwnerAt(sentence, s, e, index, 80, 10);   // a position in Condizioni, or -1
#pragma once
#include <functional>
#include <set>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/clause_scoping.h"
#include "engine/knowledge/report_types.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/tagging/record.h"

namespace breluna::engine {

// The patient's code: from the file names (a valid code at the start of the name) when one code
// is the only one, or names two files, or more than half of the named ones; otherwise from the
// texts (codes in strict upper-case form, each counted once per document) when one code stands
// in at least two documents. Ties go to the code first in byte order. "" otherwise.
std::string detectPatientCF(const std::vector<RefertoAnnotato>& referti);

// The birth year of a code's year digits (places 7-8), by the fiscal code's century rule; 0 when
// they are not digits (omocodia) or the code is too short; no later than `now`'s year.
int bornYearFromCF(std::string_view cf, Time now);

// The birth year from the patient's code, else from the first written birth date ("nato il",
// "data di nascita" …) of the texts in document order; 0 when neither.
int detectBirthYear(const std::vector<RefertoAnnotato>& referti, Time now);

// Every keyword of the conditions, lower-cased and trimmed, at least 2 bytes, each once, with
// the position of the condition that indexed it first: derivation keywords of the conditions in
// list order, then the catalogue keywords of the rules whose name is in the list (in catalogue
// order), then the first word of each such keyword of two or more words when that word has 6
// bytes or more: a whole keyword of one condition outranks the first word of another's. Of two
// conditions with one name, the later position owns its catalogue keywords.
std::vector<kwOwner> buildKeywordIndex(const std::vector<ProfiloCondizione>& conds);

// Whether the text between a word and a keyword ends the clause: a ";", a line break, or a "."
// followed by a blank or a tab inside the gap ("3.5" and "dr.ssa" do not end it).
bool crossesClauseBoundary(std::string_view gap);

// The idx of the owner whose keyword is nearest to [s, e) within w bytes, a keyword on the
// right counting b bytes farther; keywords beyond a clause boundary do not count. -1 when none.
int closestKwOwnerAt(std::string_view text, size_t s, size_t e, const std::vector<kwOwner>& index, size_t w, int b);
// The same over an index prepared once for many searches.
int closestKwOwnerAt(std::string_view text, size_t s, size_t e, const kwOwnerLookup& index, size_t w, int b);

// First-diagnosis dates from the onset phrases of each condition's keyword clauses (sentences,
// context, anamnesis sections), then collectAllEvents. A clause date on the day of its own
// report is the report's date, not an onset. Nothing for a profile without conditions. Years
// after the one following `now`'s are no dates.
void collectAllDates(ClinicalProfile& profile, Time now);
// Adds one history step per (file, year) that a derivation sentence or an anamnesis section
// gives a condition, drops steps of the patient's birth year, sorts each history and moves a
// first-diagnosis date to an earlier dated event. A deficit its clause writes as what a dated
// stroke or outcome came with («esiti di emorragia cerebrale (10/2024) con emiparesi, afasia»)
// takes that event's date unless it has an onset of its own or a year before the event.
void collectAllEvents(ClinicalProfile& profile, Time now);
// The driver's run: collectAllEvents, the birth-date scrub, then the rare-disease certificate
// promotion.
void CollectAnamnesisEvents(ClinicalProfile& profile, Time now);
// Clears condition dates and removes history steps that are the birth date of the patient's code,
// 1 January of the birth year or any day before that year.
void scrubBirthDateFromConditions(ClinicalProfile& profile, Time now);

// Calls sink(year, snippet, source) for every year 19xx/20xx of the lower-cased text whose
// nearest keyword (80 bytes, right side 10 farther) belongs to the condition at position j;
// citation years and years that open a laboratory series are skipped.
using YearSink = std::function<void(int year, std::string_view snippet, std::string_view source)>;
void attributeYearsByClosestLeftKw(std::string_view text, const std::vector<kwOwner>& index, int j,
                                   std::string_view source, const YearSink& sink);
// The same over an index prepared once for many texts.
void attributeYearsByClosestLeftKw(std::string_view text, const kwOwnerLookup& index, int j, std::string_view source,
                                   const YearSink& sink);
// A citation marker ("linee guida", "et al." …) in the 48 bytes before the year at s.
bool isCitationYear(std::string_view text, size_t s);
// The year ending at e is followed by a laboratory name ("2019 creatinina 1,2").
bool isLabSeriesYear(std::string_view text, size_t e);

// The onset date in the clause of the keyword's first occurrence within radius bytes of the
// lower-cased section; zero when none.
Time matchKwDateInSection(std::string_view section, std::string_view keyword, size_t radius, Time now);
// The onset date in the clause of the keyword's first occurrence in the text; zero when none.
Time extractDateInKwClause(std::string_view text, std::string_view keyword, Time now);
// The clause around [s, e) within [lo, hi): bounded by a line break, ";" or ". ".
std::pair<size_t, size_t> clipToClause(std::string_view text, size_t s, size_t e, size_t lo, size_t hi);
// Both dates set and on the same calendar day.
bool stessoGiorno(Time a, Time b);
// "file|year", the file lower-cased: a condition holds one event per key.
std::string keyEvent(int year, std::string_view source);
// Trimmed; beyond n bytes cut at the last blank past n/2 (else at n, never inside a character)
// and followed by "...".
std::string truncSnippet(std::string_view text, size_t n);
// Stable sort by date, earliest first.
void sortStoriaCronologica(std::vector<ProgressionStep>& steps);

// Stage 1 of the module: builds its fixed sets and compiles its expressions.
startup::LoadResult initAnamnesisDates();

}  // namespace breluna::engine
