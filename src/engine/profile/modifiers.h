// Modifiers of a condition mention (side, stage, sites …). For now: the body sites the modifier
// scan tries, longest first, so "arto inferiore sinistro" wins over "arto inferiore".
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// The 110 sites, sorted by byte length, longest first; sites of equal length keep their
// written order (the two-byte vertebra codes "c1" … "s2" close the list).
extern std::vector<std::string> bodySites;

// Stage 1 of the module: builds the sorted site list.
startup::LoadResult initModifiers();

}  // namespace breluna::engine
