/*
 * Keeps one process-wide vocabulary and passes it on to the three components that search with it.
 * Loading first empties the store and the components, then fills a local object and publishes it
 * only once all four lists have been read. A failure at any point therefore leaves everything
 * empty, not half old and half new.
 */
#include "engine/refine/oncology_markers.h"

#include "common/jsondoc.h"
#include "engine/inps/verify_neoplasia.h"
#include "engine/knowledge/self_oncology_keywords.h"
#include "engine/tagging/tnm_parser.h"

namespace breluna::engine {
namespace {

OncologyMarkers& M() {
  static OncologyMarkers m;
  return m;
}

}  // namespace

const OncologyMarkers& oncologyMarkers() { return M(); }

startup::LoadResult loadOncologyMarkers(const jsondoc::Source& docs) {
  M() = OncologyMarkers{};
  setSelfOncologyKeywords({});
  setTNMPhrases({}, {});
  setActiveNeoplasiaMarkers({});
  auto doc = jsondoc::LoadObject(docs, "oncology_markers.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  OncologyMarkers m;
  auto self = jsondoc::ReadStringList(*doc, "self_oncology_keywords");
  if (!self) return startup::DocumentFailed(self.error());
  m.selfOncologyKeywords.insert(self->begin(), self->end());
  // The pointers lead into the local m, so when the third list fails the two already read are
  // dropped with it.
  for (auto [key, dest] : {std::pair{"narrative_localized_phrases", &m.narrativeLocalizedPhrases},
                           std::pair{"narrative_metastatic_phrases", &m.narrativeMetastaticPhrases},
                           std::pair{"active_neoplasia_markers", &m.activeNeoplasiaMarkers}}) {
    auto list = jsondoc::ReadStringList(*doc, key);
    if (!list) return startup::DocumentFailed(list.error());
    *dest = std::move(*list);
  }
  M() = std::move(m);
  // Reads from M() because m has just been moved from; the setters must come after the
  // publication.
  setSelfOncologyKeywords(M().selfOncologyKeywords);
  setTNMPhrases(M().narrativeLocalizedPhrases, M().narrativeMetastaticPhrases);
  setActiveNeoplasiaMarkers(M().activeNeoplasiaMarkers);
  return startup::TableSizes{{"self_oncology_keywords", M().selfOncologyKeywords.size()},
                             {"narrative_localized_phrases", M().narrativeLocalizedPhrases.size()},
                             {"narrative_metastatic_phrases", M().narrativeMetastaticPhrases.size()},
                             {"active_neoplasia_markers", M().activeNeoplasiaMarkers.size()}};
}

}  // namespace breluna::engine
