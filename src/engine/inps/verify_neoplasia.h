// Whether the composed certificate texts themselves document an active tumour. The certificate's
// question on a neoplasia in progress is proposed only then: a family history, a past or cured
// tumour, a tumour in remission or a skin carcinoma do not count.
//
//   if (q1 && !VerifyNeoplasiaInText(anamnesi, decorso, diagnosi)) q1 = false;
//
// The blanking and advanced-stage patterns are compiled by initVerifyNeoplasia (stage 1); the
// active-neoplasia markers are handed over by the oncology markers' loader
// (setActiveNeoplasiaMarkers). Afterwards everything is only read: safe to call concurrently.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1: compiles the six blanking patterns and the advanced-stage pattern (one that does not
// compile stops the start) and empties the marker list until its loader fills it.
startup::LoadResult initVerifyNeoplasia();

// The lower-case phrases that document an active neoplasia, matched as plain substrings.
void setActiveNeoplasiaMarkers(std::vector<std::string> markers);

// True when the three texts, joined and lower-cased, still name an active neoplasia once family
// history, personal or past history, skin carcinomas and remissions are blanked: a marker phrase,
// a stage III/IV within 80 bytes of a tumour stem, or an oncology visit, check-up or ward. Three
// empty texts give false. Never fails.
bool VerifyNeoplasiaInText(std::string_view anamnesi, std::string_view decorso, std::string_view diagnosi);

// The joined, lower-cased text with the blanking patterns applied in order (each match replaced
// by one space); exposed for inspection and tests.
std::string blankNonActiveNeoplasia(std::string_view text);

}  // namespace breluna::engine
