// The parser vocabulary, from `parser_vocabulary.json`:
//   drugDosageWords, drugFormWords  dosage and pharmaceutical-form words ("cp", "mg", "collirio")
//                                   that end a drug name (normalizeFarmacoNome);
//   uiAcronymWhitelist              acronyms the interface shows as written (loaded, not read);
//   monthNamesItalian               "gennaio"/"gen" -> 1 … "dicembre"/"dic" -> 12, as written;
//   cfMonthLetters                  the fiscal code's month letters 'A' -> 1 … 'T' -> 12.
// Filled by the module's start-up step, then only read.
#pragma once
#include <map>
#include <set>
#include <string>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

extern std::set<std::string> drugDosageWords;
extern std::set<std::string> drugFormWords;
extern std::set<std::string> uiAcronymWhitelist;
extern std::map<std::string, int> monthNamesItalian;
extern std::map<char, int> cfMonthLetters;

// Parses `parser_vocabulary.json` and replaces the five tables. A month-letter key that is not
// exactly one byte long is dropped. A document that does not parse, or a member of the wrong
// JSON type, is a document failure: the start stops with "parser_vocabulary.json: %v" and the
// tables stay empty.
startup::LoadResult loadParserVocabulary(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
