// The shared oncologic vocabulary: keywords that name a malignancy by themselves, narrative
// phrases of localised and of metastatic disease, and words of an active neoplasia. Loaded once
// at start-up from oncology_markers.json and only read afterwards.
//
//   for (const auto& p : oncologyMarkers().narrativeMetastaticPhrases) ...
#pragma once
#include <set>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct OncologyMarkers {
  std::set<std::string, std::less<>> selfOncologyKeywords;
  std::vector<std::string> narrativeLocalizedPhrases;   // document order
  std::vector<std::string> narrativeMetastaticPhrases;  // document order
  std::vector<std::string> activeNeoplasiaMarkers;      // document order
};

// Empty until the start-up step has run.
const OncologyMarkers& oncologyMarkers();

// Start-up step: reads the four lists and hands the self-oncologic keywords to the variant
// resolver (setSelfOncologyKeywords), the narrative phrases to the staging reader
// (setTNMPhrases), the active-neoplasia markers to the check on the certificate texts
// (setActiveNeoplasiaMarkers). A document that does not parse, or a list that is not a list of texts, is a
// document failure (core: the start stops).
startup::LoadResult loadOncologyMarkers(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
