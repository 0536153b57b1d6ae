#include "engine/knowledge/score_definitions.h"

#include <optional>

#include "common/jsondoc.h"
#include "engine/knowledge/strict_fields.h"

namespace breluna::engine {
namespace {

std::map<std::string, ScoreDef>& Defs() {
  static std::map<std::string, ScoreDef> d;
  return d;
}

std::optional<ScoreDef> decode(const std::string& name, const Json& j) {
  if (!j.is_object()) return std::nullopt;
  ScoreDef d;
  FieldReader r(j, name);
  r.Read("nome_display", d.NomeDisplay);
  r.Read("max_score", d.MaxScore);
  r.Read("prerequisite_conditions", d.PrerequisiteConditions);
  r.Read("age_adjustment", d.AgeAdjustment);
  r.Read("formula", d.Formula);
  r.Read("required_labs", d.RequiredLabs);
  r.Read("default_age", d.DefaultAge);
  r.Read("uln_ast", d.ULNAST);
  r.Read("min_components", d.MinComponents);
  r.Read("total_components", d.TotalComponents);
  if (!r.Done()) return std::nullopt;
  auto components = ReadRows<ScoreComponentDef>(j, "components", [](FieldReader& c, ScoreComponentDef& v) {
    c.Read("id", v.ID);
    c.Read("weight", v.Weight);
    c.Read("label", v.Label);
    c.Read("conditions", v.Conditions);
    c.Read("age_min", v.AgeMin);
    c.Read("age_max", v.AgeMax);
    c.Read("sex", v.Sex);
    c.Read("lab", v.Lab);
    c.Read("lab_out_of_range", v.LabOutOfRange);
    c.Read("lifestyle", v.Lifestyle);
    c.Read("alt_lab", v.AltLab);
    c.Read("alt_threshold", v.AltThreshold);
  });
  auto staging = ReadRows<ScoreStageDef>(j, "staging", [](FieldReader& s, ScoreStageDef& v) {
    s.Read("max_score", v.MaxScore);
    s.Read("max_value", v.MaxValue);
    s.Read("stadio", v.Stadio);
    s.Read("descrizione", v.Descrizione);
  });
  if (!components || !staging) return std::nullopt;
  d.Components = std::move(*components);
  d.Staging = std::move(*staging);
  return d;
}

}  // namespace

startup::LoadResult loadScoreDefinitions(const jsondoc::Source& docs) {
  Defs().clear();
  auto doc = jsondoc::LoadObject(docs, "score_definitions.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::map<std::string, ScoreDef> defs;
  for (const auto& [name, j] : doc->items()) {
    if (jsondoc::IsCommentKey(name)) continue;
    if (auto d = decode(name, j)) defs.emplace(name, std::move(*d));
  }
  Defs() = std::move(defs);
  return startup::TableSizes{{"scoreDefinitions", Defs().size()}};
}

const std::map<std::string, ScoreDef>& scoreDefinitions() { return Defs(); }

}  // namespace breluna::engine
