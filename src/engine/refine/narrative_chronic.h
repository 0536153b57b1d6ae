// The narrative templates of chronic conditions (narrative_chronic.json), by condition.
// Checked at start and kept for review; no analysis step reads it yet.
// Optional: a bad one is logged and leaves its table empty.
//
//   loadNarrativeChronic();                  // once, by its start-up entry
//   auto it = narrativeChronic().find(condition);
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct narrativeChronicEntry {
  std::string Condition, ClasseTerapeutica, ClasseAlternativa, TemplateBreve, TemplateStoria;
};
struct narrativeChronicConfig {
  std::vector<narrativeChronicEntry> NarrativeChronic;
};
// A document that does not parse logs "[narrative_chronic] parse error: %v" and keeps no table;
// a later entry of the same condition replaces an earlier one.
startup::LoadResult loadNarrativeChronic(const jsondoc::Source& docs = {});
const std::map<std::string, narrativeChronicEntry>& narrativeChronic();

}  // namespace breluna::engine
