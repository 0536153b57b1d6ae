// A keyword written right before a qualifier that makes it another condition's term
// ("insufficienza renale acuta", "carcinoma basocellulare") is not the keyword's condition.
// Rules from keyword_non_seguita_da.json.
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

startup::LoadResult loadKeywordNonSeguitaDa();
startup::LoadResult initKeywordNonSeguitaDa();

// After the keyword at p (length n), past blanks, tabs and newlines, the text begins with one of
// the keyword's qualifiers followed by a non-word byte or the end.
bool keywordSeguitaDaQualificatoreAltrui(std::string_view keyword, std::string_view text, size_t p, size_t n);

}  // namespace breluna::engine
