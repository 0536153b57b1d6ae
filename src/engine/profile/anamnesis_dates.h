// Dates and sections of the anamnesis. For now: the report types that are not clinical reports,
// and the patient's fiscal code and birth year as the documents show them.
//
//   std::string cf = detectPatientCF(profile.Documenti);   // "" when the documents do not agree
//   int born = detectBirthYear(profile.Documenti);         // 0 when unknown
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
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

// Stage 1 of the module: builds its fixed sets and compiles its expressions.
startup::LoadResult initAnamnesisDates();

}  // namespace breluna::engine
