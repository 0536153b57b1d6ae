#include "engine/scores/cardiac_phenotype.h"

#include "common/jsondoc.h"

namespace breluna::engine {
namespace {
LvefThresholds& thresholds() {
  static LvefThresholds t;
  return t;
}
}  // namespace

const LvefThresholds& lvefThresholds() { return thresholds(); }

startup::LoadResult loadCardiacPhenotype() {
  // A document that does not parse leaves nothing filled: every threshold 0.
  thresholds() = LvefThresholds{0, 0, 0, 0};
  auto doc = jsondoc::LoadObject("cardiac_phenotype.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  LvefThresholds t;
  if (auto it = doc->find("lvef_thresholds"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Errorf("lvef_thresholds: not an object"));
    const std::pair<const char*, int*> fields[] = {{"hfref_max", &t.HfrefMax},
                                                   {"hfmref_max", &t.HfmrefMax},
                                                   {"hfpef_min", &t.HfpefMin},
                                                   {"hfref_severe_max", &t.HfrefSevereMax}};
    for (auto [key, dst] : fields) {
      auto f = it->find(key);
      if (f == it->end()) continue;
      if (!f->is_number_integer()) return startup::DocumentFailed(Errorf("lvef_thresholds.%s: not an integer", key));
      *dst = f->get<int>();
    }
  }
  thresholds() = t;
  return startup::TableSizes{{"lvefThresholds", 4}};
}

}  // namespace breluna::engine
