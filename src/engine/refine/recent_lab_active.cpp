#include "engine/refine/recent_lab_active.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/compose_config.h"
#include "engine/tagging/lab_unit_reconcile.h"

namespace breluna::engine {

std::vector<ThresholdRule> labPatologicoRecenteRules;
std::vector<ThresholdRule> hallucinationLabCoherenceRules;

namespace {

constexpr const char* kQualifier = "lab_patologico_recente";

Result<std::vector<ThresholdRule>> readSection(const Json& doc, const char* key) {
  std::vector<ThresholdRule> out;
  auto section = doc.find(key);
  if (section == doc.end() || section->is_null()) return out;
  if (!section->is_object()) return Fail(Errorf("%s: atteso un oggetto", key));
  auto rules = section->find("rules");
  if (rules == section->end() || rules->is_null()) return out;
  if (!rules->is_array()) return Fail(Errorf("%s.rules: attesa una lista", key));
  try {
    for (const auto& r : *rules) {
      ThresholdRule t;
      t.CondPattern = r.value("cond_pattern", std::string());
      t.Lab = r.value("lab", std::string());
      t.Op = r.value("op", std::string());
      t.Threshold = r.value("threshold", 0.0);
      t.QualifPattern = r.value("qualif_pattern", std::string());
      t.QualifNegate = r.value("qualif_negate", std::string());
      out.push_back(std::move(t));
    }
  } catch (const Json::exception& e) {
    return Fail(Errorf("%s: %s", key, e.what()));
  }
  return out;
}

// The whole value as a number, a decimal comma read as a point.
std::optional<double> readNumber(std::string_view value) {
  std::string s(text::TrimSpace(value));
  std::replace(s.begin(), s.end(), ',', '.');
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool hasQualifier(const std::vector<std::string>& qualifiers) {
  return std::any_of(qualifiers.begin(), qualifiers.end(),
                     [](const std::string& q) { return text::ToLower(text::TrimSpace(q)) == kQualifier; });
}

}  // namespace

startup::LoadResult loadClinicalThresholds(const jsondoc::Source& docs) {
  labPatologicoRecenteRules.clear();
  hallucinationLabCoherenceRules.clear();
  auto doc = jsondoc::Load(docs, "clinical_thresholds.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  auto recent = readSection(*doc, "lab_patologico_recente");
  if (!recent) return startup::DocumentFailed(recent.error());
  auto coherence = readSection(*doc, "hallucination_lab_coherence");
  if (!coherence) return startup::DocumentFailed(coherence.error());
  labPatologicoRecenteRules = std::move(*recent);
  hallucinationLabCoherenceRules = std::move(*coherence);
  return startup::TableSizes{{"lab_patologico_recente", labPatologicoRecenteRules.size()},
                             {"hallucination_lab_coherence", hallucinationLabCoherenceRules.size()}};
}

bool thresholdHolds(std::string_view op, double value, double threshold) {
  if (op == "<") return value < threshold;
  if (op == ">") return value > threshold;
  if (op == "<=") return value <= threshold;
  if (op == ">=") return value >= threshold;
  return false;
}

void applyRecentLabActiveOverride(std::vector<ProfiloCondizione>& conds,
                                  const std::map<std::string, ProfiloValore>& labs, Time now) {
  if (conds.empty() || labs.empty()) return;
  int months = anamnesisClassification().RecencyMonthsActive;
  if (months <= 0) months = 12;
  const Time cutoff = AddMonths(now, -months);
  for (auto& c : conds) {
    const std::string name = text::ToLower(c.Nome);
    for (const auto& rule : labPatologicoRecenteRules) {
      if (!text::Contains(name, rule.CondPattern)) continue;
      auto it = labs.find(rule.Lab);
      if (it == labs.end() || IsZero(it->second.Data) || it->second.Data < cutoff) continue;
      const auto value = readNumber(it->second.Valore);
      if (!value) continue;
      const auto [ok, canonical] = reconcileLabValue(rule.Lab, it->second.Unita, *value);
      if (!ok || !thresholdHolds(rule.Op, canonical, rule.Threshold)) continue;
      auto& qualifiers = c.Modifiers.Qualificatori;
      if (!hasQualifier(qualifiers)) qualifiers.emplace_back(kQualifier);
      break;
    }
  }
}

namespace {

constexpr std::string_view kNoAnaemia[] = {
    "senza anemia",          "in assenza di anemia", "non anemia",      "non anemico",       "non anemica",
    "emoglobina nella norma", "emoglobina normale",   "emoglobina nei limiti", "hb nella norma", "hb nei limiti",
    "emocromo nella norma"};

// The newest haemoglobin in g/dL is within range for either sex.
bool haemoglobinInRange(const std::map<std::string, ProfiloValore>& labs) {
  auto it = labs.find("emoglobina");
  if (it == labs.end()) return false;
  std::optional<double> v = text::ParseDecimal(it->second.Valore);
  if (!v) return false;
  double gdl = text::Contains(text::ToLower(it->second.Unita), "g/l") && !text::Contains(text::ToLower(it->second.Unita), "dl")
                   ? *v / 10
                   : *v;
  return gdl >= 13.0 && gdl < 20.0;
}

}  // namespace

std::vector<ProfiloCondizione> DropIronDeficiencyWithoutAnaemia(const std::vector<ProfiloCondizione>& conds,
                                                                 const std::map<std::string, ProfiloValore>& labs) {
  std::vector<ProfiloCondizione> kept;
  kept.reserve(conds.size());
  for (const auto& c : conds) {
    if (c.Nome != "anemia_sideropenica") {
      kept.push_back(c);
      continue;
    }
    const bool anaemiaWritten = std::any_of(c.Derivazioni.begin(), c.Derivazioni.end(), [](const Derivazione& d) {
      return text::Contains(text::ToLower(d.Keyword), "anemi");
    });
    const std::string ctx = text::ToLower(c.Contesto);
    const bool saidNone = std::any_of(std::begin(kNoAnaemia), std::end(kNoAnaemia),
                                      [&](std::string_view m) { return text::Contains(ctx, m); });
    if (!anaemiaWritten && (saidNone || haemoglobinInRange(labs))) continue;
    kept.push_back(c);
  }
  return kept;
}

}  // namespace breluna::engine
