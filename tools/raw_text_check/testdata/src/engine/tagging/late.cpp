#include "engine/model/profilo_clinico.h"

namespace breluna::engine {
// The tagger reads reports while it tags them: a DocParsed here is no late read.
void tagOne(const DocParsed& doc);
// Reading the profile's reports from the tagging floor happens after tagging.
int late(const ClinicalProfile& profile) { return static_cast<int>(profile.Documenti.size()); }
}  // namespace breluna::engine
