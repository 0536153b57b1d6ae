#include "engine/refine/ranking_demote.h"

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/inps_pct_variant_overrides.h"
#include "engine/knowledge/conditions.h"

namespace breluna::engine {

std::optional<std::map<std::string, int>> rankingDemoteFactors;

startup::LoadResult loadRankingDemote(const jsondoc::Source& docs) {
  rankingDemoteFactors.reset();
  auto doc = jsondoc::LoadObject(docs, "ranking_demote.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::map<std::string, int> factors;
  if (auto it = doc->find("demote_factors"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("demote_factors: atteso un oggetto"));
    for (const auto& [name, f] : it->items()) {
      if (!f.is_number_integer()) return startup::DocumentFailed(Errorf("demote_factors.%s: atteso un intero", name));
      std::string key = text::ToLower(text::TrimSpace(name));
      long long v = f.get<long long>();
      if (key.empty() || v < 0 || v > 100) continue;
      factors[key] = static_cast<int>(v);
    }
  }
  rankingDemoteFactors = std::move(factors);
  log::Printf("[ranking_demote] loaded: %d entries", rankingDemoteFactors->size());
  return startup::TableSizes{{"demote_factors", rankingDemoteFactors->size()}};
}

int applyRankingDemoteFull(int score, const ProfiloCondizione& cond) {
  if (score <= 0) return score;
  if (rankingDemoteFactors) {
    auto it = rankingDemoteFactors->find(text::ToLower(cond.Nome));
    if (it != rankingDemoteFactors->end() && it->second > 0) return (100 - it->second) * score / 100;
  }
  // A curated percentage means the condition does count in the decree whatever its code says.
  if (lookupVariantPctOverride(cond) || conditionInpsPct.count(cond.Nome)) return score;
  if (isNoDMEntryCode(text::TrimSpace(cond.CodiceICD9))) return score * 50 / 100;
  return score;
}

}  // namespace breluna::engine
