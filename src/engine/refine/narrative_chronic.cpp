/*
 * Reads the chronic-condition templates from a JSON document into one process-wide map, which the
 * loader rebuilds and the accessor exposes read-only.
 */
#include "engine/refine/narrative_chronic.h"

#include <utility>

#include "common/jsondoc.h"
#include "engine/knowledge/document_reads.h"

namespace breluna::engine {
namespace {

using namespace refdoc;

std::map<std::string, narrativeChronicEntry>& Narrative() {
  static std::map<std::string, narrativeChronicEntry> m;
  return m;
}

Result<narrativeChronicEntry> ReadNarrativeEntry(const Json& j, size_t i) {
  if (!j.is_object()) return Fail(Sprintf("narrative_chronic[%d]: atteso un oggetto", i));
  narrativeChronicEntry e;
  Status s = All([&] { return jsondoc::ReadText(j, "condition", e.Condition); },
                 [&] { return jsondoc::ReadText(j, "classe_terapeutica", e.ClasseTerapeutica); },
                 [&] { return jsondoc::ReadText(j, "classe_alternativa", e.ClasseAlternativa); },
                 [&] { return jsondoc::ReadText(j, "template_breve", e.TemplateBreve); },
                 [&] { return jsondoc::ReadText(j, "template_storia", e.TemplateStoria); });
  if (!s) return Fail(Errorf("narrative_chronic[%d].%v", i, s.error()));
  return e;
}

}  // namespace

LoadResult loadNarrativeChronic(const jsondoc::Source& docs) {
  // Emptied before reading, so either failure return below leaves no entries from an earlier load.
  Narrative().clear();
  auto doc = jsondoc::LoadObject(docs, "narrative_chronic.json");
  if (!doc) return DocumentFailed(doc.error());
  // The whole list is read before the map is filled, so a failed list never leaves it half loaded.
  auto entries = jsondoc::ReadRecordList(*doc, "narrative_chronic", ReadNarrativeEntry);
  if (!entries) return DocumentFailed(entries.error());
  // The key is looked up before the move assignment empties e.
  for (auto& e : *entries) Narrative()[e.Condition] = std::move(e);
  // Counts distinct conditions: two entries sharing one add 1.
  return TableSizes{{"narrativeChronic", Narrative().size()}};
}
// A reload invalidates iterators callers took from this map.
const std::map<std::string, narrativeChronicEntry>& narrativeChronic() { return Narrative(); }

}  // namespace breluna::engine
