#include "engine/knowledge/icd9_disambiguator.h"

#include "common/jsondoc.h"
#include "common/msgfmt.h"

namespace breluna::engine {

icd9DisambiguatorRules icd9Disambiguator;

namespace {

using TokenMap = std::map<std::string, std::vector<std::string>>;

const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

Status readTokens(const Json& doc, const char* key, TokenMap& out) {
  const Json* v = member(doc, key);
  if (!v) return {};
  if (!v->is_object()) return Fail(Errorf("%s: not an object", key));
  for (const auto& [k, list] : v->items()) {
    if (list.is_null()) continue;
    if (!list.is_array()) return Fail(Errorf("%s.%s: not a list", key, k));
    auto& dst = out[k];
    for (const auto& t : list) {
      if (!t.is_string()) return Fail(Errorf("%s.%s: not a list of texts", key, k));
      dst.push_back(t.get<std::string>());
    }
  }
  return {};
}

Status readWeight(const Json& weights, const char* key, int& out) {
  const Json* v = member(weights, key);
  if (!v) return {};
  if (!v->is_number_integer()) return Fail(Errorf("_score_weights.%s: not an integer", key));
  out = v->get<int>();
  return {};
}

}  // namespace

startup::LoadResult loadICD9DisambiguatorRules(const jsondoc::Source& docs) {
  icd9Disambiguator = {};
  auto doc = jsondoc::Load(docs, "icd9_disambiguator_rules.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  icd9DisambiguatorRules r;
  for (auto s : {readTokens(*doc, "qualifier_tokens", r.QualifierTokens),
                 readTokens(*doc, "tempo_qualitativo_tokens", r.TempoQualitativo),
                 readTokens(*doc, "sede_tokens", r.SedeTokens),
                 readTokens(*doc, "condition_anchors", r.ConditionAnchors)}) {
    if (!s) return startup::DocumentFailed(s.error());
  }
  if (const Json* w = member(*doc, "_score_weights")) {
    if (!w->is_object()) return startup::DocumentFailed(Error("_score_weights: not an object"));
    auto& sw = r.ScoreWeights;
    for (auto s : {readWeight(*w, "qualifier_match", sw.QualifierMatch), readWeight(*w, "sede_match", sw.SedeMatch),
                   readWeight(*w, "tempo_match", sw.TempoMatch),
                   readWeight(*w, "min_score_to_override_default", sw.MinScoreToOverrideDefault),
                   readWeight(*w, "nas_penalty", sw.NasPenalty)}) {
      if (!s) return startup::DocumentFailed(s.error());
    }
  }
  auto& sw = r.ScoreWeights;
  if (sw.QualifierMatch == 0) sw.QualifierMatch = 3;
  if (sw.SedeMatch == 0) sw.SedeMatch = 4;
  if (sw.TempoMatch == 0) sw.TempoMatch = 2;
  if (sw.MinScoreToOverrideDefault == 0) sw.MinScoreToOverrideDefault = 2;
  icd9Disambiguator = std::move(r);
  return startup::TableSizes{{"QualifierTokens", icd9Disambiguator.QualifierTokens.size()},
                             {"TempoQualitativo", icd9Disambiguator.TempoQualitativo.size()},
                             {"SedeTokens", icd9Disambiguator.SedeTokens.size()},
                             {"ConditionAnchors", icd9Disambiguator.ConditionAnchors.size()}};
}

}  // namespace breluna::engine
