// The condition that owns a three-character ICD-9-CM category ("250" -> the one catalogue
// condition whose codes begin with it). The tagger falls back on it for a structured diagnosis
// whose exact code no condition claims.
//
//   const auto& idx = condNamePerPrefisso();
//   if (auto it = idx.find(code.substr(0, 3)); it != idx.end()) ...
//
// Built from the catalogue's code table at the first call, once even under concurrent first
// calls, and only read afterwards.
#pragma once
#include <map>
#include <string>

namespace breluna::engine {

// The index over codeToCondition (conditions.h); the catalogue must be loaded before the first
// call.
const std::map<std::string, std::string>& condNamePerPrefisso();

// The index over any code -> condition table: codes shorter than three characters and codes
// of an empty name are ignored; a category whose codes belong to two or more conditions gets no
// entry.
std::map<std::string, std::string> buildCondNamePerPrefisso(const std::map<std::string, std::string>& codeToCond);

}  // namespace breluna::engine
