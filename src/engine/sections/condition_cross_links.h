// The procedures and therapy classes that belong to a condition (condition_cross_links.json): a
// kidney disease with its dialysis and its erythropoietin, a heart failure with its defibrillator
// and its diuretics. The certificate reads better when they follow the condition they belong to,
// so the composer writes them inline after the condition and the anamnesi timeline attaches the
// ones the profile holds to its entries.
//
// The two tables are filled once at start-up (a core document: a malformed one stops the start
// with "condition_cross_links.json: %v") and only read afterwards.
//
//   std::set<std::string> proc = {"dialisi"}, ther = {"epoietina"};
//   BuildCondInlineCorrelation("irc", proc, ther);   // "dialisi, in terapia epoietina"
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Condition name -> linked names, in the document's order (names with underscores for blanks).
using CrossLinkTable = std::map<std::string, std::vector<std::string>, std::less<>>;

// Start-up step: parses the document into the two tables. A document that does not parse, or a
// member that is not an object of lists of texts, is a document failure and leaves both empty.
startup::LoadResult loadConditionCrossLinks(const jsondoc::Source& docs = {});

const CrossLinkTable& procedureLinks();
const CrossLinkTable& therapyLinks();

// The linked names of one condition; an empty list for a condition the table does not hold.
const std::vector<std::string>& linkedProcedures(std::string_view condition);
const std::vector<std::string>& linkedTherapies(std::string_view condition);

// The inline phrase of one condition: its linked procedures present in `procedures`, then
// "in terapia <class>" for its linked therapy classes present in `therapies` (both sets keyed in
// lower case), in table order, underscores read as blanks, joined by ", ". "" when none is present.
// `label`, when given, is the condition's label: an operation of one organ is left out of a
// tumour whose label names another organ.
// `molecules`, when given, holds for a therapy class (lower case) the molecules the reports wrote
// for it («tapentadolo» for the opioid class stored as «morfina»): the phrase names them, «in
// terapia con tapentadolo», so a class stored under one molecule's name never stands for another.
std::string BuildCondInlineCorrelation(std::string_view condition, const std::set<std::string, std::less<>>& procedures,
                                       const std::set<std::string, std::less<>>& therapies, std::string_view label = {},
                                       const std::map<std::string, std::string, std::less<>>* molecules = nullptr);

// The therapies of the profile (lower-cased names) the reports write as begun in a year after
// `since`'s: each of the therapy's drugs was first written with a start of its own («apixaban
// iniziato nel 2024»: the tagger dates the drug by its sentence), later than that year. A drug
// dated only by the day of its report says nothing of when it began, and keeps the therapy out of
// the set. Such a therapy is no treatment of a condition's first year: «2017: fibrillazione
// atriale, in terapia con apixaban» would date the drug seven years early. Empty for the zero time.
std::set<std::string, std::less<>> TherapiesBegunAfter(const ClinicalProfile& p, Time since);

// The conditions of the profile, by name: whether the condition's linked operations stand on a
// line of their own. A joint replaced is held as its prosthesis condition, with its own side and
// year: the arthrosis line does not take that operation too, or a hip replaced years ago and the
// other hip's arthrosis today would read as one fact.
bool OperationWrittenApart(std::string_view condition, const std::vector<std::string>& profileConditions);

// The procedure removes an organ other than the one the label names («tiroidectomia» for «Tumore
// maligno del rene»). False when either names no organ of the few operations that remove one.
bool OperationOfAnotherOrgan(std::string_view procedure, std::string_view label);

// A therapy class made to agree with a feminine noun ("terapia"): the last word's final "o"
// becomes "a" ("antiepilettico" -> "antiepilettica"); words in "e" or "i" stay. Trimmed; "" stays "".
std::string concordWithFeminine(std::string_view text);
// «in terapia <class>» in the class's feminine form, or «in <class>» for a class that is itself a
// therapy word («in ossigenoterapia», «in dialisi»).
std::string inTherapyPhrase(std::string_view therapy);

// One word's feminine form: a word longer than 2 bytes ending in "o" (any case) ends in "a";
// every other word comes back unchanged.
std::string lastVowelToFeminine(std::string_view word);

}  // namespace breluna::engine
