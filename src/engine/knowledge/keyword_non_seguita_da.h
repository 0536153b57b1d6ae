// A keyword written right before a qualifier that makes it another condition's term
// ("insufficienza renale acuta", "carcinoma basocellulare"), or right after a word that gives it
// another sense ("due mesi fa"), is not the keyword's condition. Rules from
// keyword_non_seguita_da.json.
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

startup::LoadResult loadKeywordNonSeguitaDa(const jsondoc::Source& docs = {});
startup::LoadResult initKeywordNonSeguitaDa();

// After the keyword at p (length n), past blanks, tabs and newlines, the text begins with one of
// the keyword's qualifiers followed by a non-word byte or the end.
bool keywordSeguitaDaQualificatoreAltrui(std::string_view keyword, std::string_view text, size_t p, size_t n);

// Before the keyword at p, past blanks, tabs and newlines, the text ends with one of the words that
// give the keyword another sense ("fa" after "due mesi" is a time, not atrial fibrillation), the
// word standing whole.
bool keywordPrecedutaDaAltroSenso(std::string_view keyword, std::string_view text, size_t p);

// The sentence holding the keyword at p (length n) also holds a word, at a word's start, that makes
// the keyword another field's abbreviation: the keyword's condition is then not read there.
bool keywordInFraseDiAltroSenso(std::string_view keyword, std::string_view text, size_t p, size_t n);

}  // namespace breluna::engine
