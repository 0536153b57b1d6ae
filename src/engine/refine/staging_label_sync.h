// Agreement of a stage written in a label. For now: the stage numerals, which know 1 … 5 only
// ("6", "0" and "VI" have no entry).
#pragma once
#include <map>
#include <string>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

extern std::map<std::string, std::string> stadioArabicToRoman;  // "1" -> "I" … "5" -> "V"
extern std::map<std::string, int> stadioRomanToNumber;          // "I" -> 1 … "V" -> 5

// Stage 1 of the module: builds its fixed maps.
startup::LoadResult initStagingLabelSync();

}  // namespace breluna::engine
