// Enrichment of condition labels. For now: the wall words a cardiac label may take as its site.
#pragma once
#include <set>
#include <string>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Sites appended only to a cardiac label.
extern std::set<std::string> cardiacWallWords;

// Stage 1 of the module: builds its fixed sets.
startup::LoadResult initLabelEnrichment();

}  // namespace breluna::engine
