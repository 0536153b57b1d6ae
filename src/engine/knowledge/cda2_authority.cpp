/*
 * Loads the weight of each structured section kind into a shared table that other code reads
 * directly. Weights are first collected as wide integers, then checked against the range 0 to 5,
 * and only a fully valid set is published. The table is emptied at the start, so every failing
 * return leaves it empty.
 */
#include "engine/knowledge/cda2_authority.h"

#include <climits>

#include "common/jsondoc.h"
#include "common/msgfmt.h"

namespace breluna::engine {

cda2AuthorityConfig cda2Authority;

namespace {

// A single structured source must never outweigh the clinical gravity of a condition.
constexpr int kMaxWeight = 5;

}  // namespace

startup::LoadResult loadCDA2Authority(const jsondoc::Source& docs) {
  cda2Authority = {};
  auto doc = jsondoc::Load(docs, "cda2_authority.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  // Checked at full width, so that a huge weight cannot wrap into the allowed range.
  std::map<std::string, long long> weights;
  if (auto it = doc->find("weights"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("weights: not an object"));
    for (const auto& [kind, w] : it->items()) {
      if (!w.is_number_integer()) return startup::DocumentFailed(Errorf("weights.%s: not an integer", kind));
      if (w.is_number_unsigned()) {
        unsigned long long u = w.get<unsigned long long>();
        // A value above LLONG_MAX is held at LLONG_MAX instead of turning negative, so it is
        // refused as too large and not as a negative weight.
        weights[kind] = u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
      } else {
        weights[kind] = w.get<long long>();
      }
    }
  }
  cda2AuthorityConfig cfg;
  for (const auto& [kind, w] : weights) {
    if (w < 0) return startup::StopStart(Errorf("cda2_authority.json: peso negativo per %q (%d)", kind, w));
    if (w > kMaxWeight)
      return startup::StopStart(
          Errorf("cda2_authority.json: peso %d per %q eccede il cap design (5); rivedere _doc", w, kind));
    // The narrowing to int is exact, as only 0 to 5 gets this far.
    cfg.Weights[kind] = static_cast<int>(w);
  }
  cda2Authority = std::move(cfg);
  return startup::TableSizes{{"Weights", cda2Authority.Weights.size()}};
}

}  // namespace breluna::engine
