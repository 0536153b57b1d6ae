// Whether a keyword stands in a positive problem list of the patient's history ("noto per
// ipertensione, diabete …"), so that the matcher accepts it even where a weaker context rule
// would not. Configured by anamnesis_positive_markers.json.
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

startup::LoadResult loadAnamnesisPositiveConfig(const jsondoc::Source& docs = {});
startup::LoadResult initAnamnesisPositiveConfig();

// The keyword at p is in the clause of a history marker, or in a list that such a marker opened.
bool hasAnamnesisPositiveContext(std::string_view text, size_t p);
bool markerVigenteNellElenco(std::string_view text, size_t p);
// No non-assertive phrase, and a marker with word boundaries.
bool contieneMarkerAnamnestico(std::string_view segment);
// The term occurs with no word byte on either side.
bool contieneConConfine(std::string_view text, std::string_view term);
// A short item without narrative verbs.
bool sembraVoceDiElenco(std::string_view segment);

}  // namespace breluna::engine
