// Confidence of a condition. For now: the section sets that class each derivation of a condition.
#pragma once
#include <set>
#include <string>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Sections whose text states a diagnosis.
extern std::set<std::string> diagnosisSections;
// Sections that give the reason for admission.
extern std::set<std::string> admissionReasonSections;

// Stage 1 of the module: builds its fixed sets.
startup::LoadResult initConfidence();

}  // namespace breluna::engine
