// Anti-sections: stretches of a report that name diseases without asserting them of the patient
// (the clinical question of a request, family history, programmes of controls,
// recommendations, screening advice, reference-value legends, the patient's address …). Each is
// described in anti_sections.json by the phrases that open and close it; keyword occurrences
// inside a range found here are rejected by the matcher.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// A stretch [Start, End) of the lower-cased prepared text in which matches are discarded.
struct SectionRange {
  size_t Start = 0;
  size_t End = 0;
  std::string Name;
};

startup::LoadResult loadAntiSections(const jsondoc::Source& docs = {});
startup::LoadResult initAntiSections();

// The ranges of every section rule, by rule, then pattern, then position; ranges may overlap.
// boundaries: the structural breaks of the same text (collassaConConfini); without them no
// section closes at a line break.
std::vector<SectionRange> findAntiSectionRanges(std::string_view text,
                                                const std::vector<size_t>* boundaries = nullptr);

// The offset just after the first sentence-ending period in [from, to), or -1.
long fineFrase(std::string_view text, long from, long to);
// The end of a family-history sentence, running on while the following sentences name relatives.
long fineFraseSenzaParenti(std::string_view text, long from, long to);
// The sentence speaks of relatives.
bool parlaDiParenti(std::string_view sentence);

}  // namespace breluna::engine
