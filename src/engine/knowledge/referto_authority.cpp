/*
 * Keeps the weights given to report types and answers lookups by type. loadRefertoAuthority resets
 * the globals, decodes the document into locals and assigns them at the end, so an error leaves
 * nothing half loaded. RefertoAuthority reads the same two globals, so loading must be finished
 * before lookups start.
 */
#include "engine/knowledge/referto_authority.h"

#include "common/jsondoc.h"

namespace breluna::engine {

std::map<std::string, double> refertoAuthorityWeights;
double refertoAuthorityDefault = 1.0;

startup::LoadResult loadRefertoAuthority(const jsondoc::Source& docs) {
  refertoAuthorityWeights.clear();
  refertoAuthorityDefault = 1.0;
  auto doc = jsondoc::LoadObject(docs, "referto_authority.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::map<std::string, double> weights;
  if (auto it = doc->find("weights"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("weights: atteso un oggetto"));
    for (const auto& [type, w] : it->items()) {
      // Comment keys are skipped before the type check, so a text under one does not fail the
      // document.
      if (jsondoc::IsCommentKey(type)) continue;
      if (!w.is_number()) return startup::DocumentFailed(Errorf("weights.%s: atteso un numero", type));
      weights[type] = w.get<double>();
    }
  }
  // 0 stands for an absent member here, so a written 0 cannot be told apart from it and takes the
  // same fallback below.
  double def = 0;
  if (auto it = doc->find("default_weight"); it != doc->end() && !it->is_null()) {
    if (!it->is_number()) return startup::DocumentFailed(Error("default_weight: atteso un numero"));
    def = it->get<double>();
  }
  refertoAuthorityWeights = std::move(weights);
  refertoAuthorityDefault = def == 0 ? 1.0 : def;
  return startup::TableSizes{{"weights", refertoAuthorityWeights.size()}};
}

double RefertoAuthority(std::string_view tipoReferto) {
  // Answered before the table is searched, so an entry under an empty key would not be used.
  if (tipoReferto.empty()) return refertoAuthorityDefault;
  auto it = refertoAuthorityWeights.find(std::string(tipoReferto));
  return it != refertoAuthorityWeights.end() ? it->second : refertoAuthorityDefault;
}

}  // namespace breluna::engine
