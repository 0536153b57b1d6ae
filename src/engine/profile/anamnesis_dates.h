// Dates and sections of the anamnesis. For now: the report types that are not clinical reports,
// the patient's fiscal code and birth year as the documents show them, and the keyword index
// of a profile's conditions with its nearest-keyword search, which tells which condition a word
// of a sentence listing several diagnoses belongs to.
//
//   std::string cf = detectPatientCF(profile.Documenti);   // "" when the documents do not agree
//   int born = detectBirthYear(profile.Documenti);         // 0 when unknown
//   auto index = buildKeywordIndex(profile.Condizioni);
//   int owner = closestKwOwnerAt(sentence, s, e, index, 80, 10);   // a position in Condizioni, or -1
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/clause_scoping.h"
#include "engine/knowledge/startup.h"
#include "engine/profile/profilo_clinico.h"
#include "engine/tagging/doc_parsed.h"

namespace breluna::engine {

// Report types of documents that are not clinical reports: never offered as attachments and
// skipped by the physical-examination miners.
extern std::set<std::string> nonClinicalReportTypes;

// The patient's code: from the file names (a valid code at the start of the name) when one code
// is the only one, or names two files, or more than half of the named ones; otherwise from the
// texts (codes in strict upper-case form, each counted once per document) when one code stands
// in at least two documents. Ties go to the code first in byte order. "" otherwise.
std::string detectPatientCF(const std::vector<DocParsed>& docs);

// The birth year of a code's year digits (places 7-8), by the fiscal code's century rule; 0 when
// they are not digits (omocodia) or the code is too short.
int bornYearFromCF(std::string_view cf);

// The birth year from the patient's code, else from the first written birth date ("nato il",
// "data di nascita" …) of the texts in document order; 0 when neither.
int detectBirthYear(const std::vector<DocParsed>& docs);

// Every keyword of the conditions, lower-cased and trimmed, at least 2 bytes, each once, with
// the position of the condition that indexed it first: derivation keywords of the conditions in
// list order, then the catalogue keywords of the rules whose name is in the list (in catalogue
// order; a keyword of two or more words also gives its first word when that has 6 bytes or
// more). Of two conditions with one name, the later position owns its catalogue keywords.
std::vector<kwOwner> buildKeywordIndex(const std::vector<ProfiloCondizione>& conds);

// Whether the text between a word and a keyword ends the clause: a ";", a line break, or a "."
// followed by a blank or a tab inside the gap ("3.5" and "dr.ssa" do not end it).
bool crossesClauseBoundary(std::string_view gap);

// The idx of the owner whose keyword is nearest to [s, e) within w bytes, a keyword on the
// right counting b bytes farther; keywords beyond a clause boundary do not count. -1 when none.
int closestKwOwnerAt(std::string_view text, size_t s, size_t e, const std::vector<kwOwner>& index, size_t w, int b);
// The same over an index prepared once for many searches.
int closestKwOwnerAt(std::string_view text, size_t s, size_t e, const kwOwnerLookup& index, size_t w, int b);

// Stage 1 of the module: builds its fixed sets and compiles its expressions.
startup::LoadResult initAnamnesisDates();

}  // namespace breluna::engine
