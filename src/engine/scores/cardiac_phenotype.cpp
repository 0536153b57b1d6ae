#include "engine/scores/cardiac_phenotype.h"

#include <algorithm>
#include <map>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {
struct Config {
  std::vector<std::string> rvTriggers, biventricularTriggers;
  LvefThresholds thresholds;
  std::map<std::string, std::string, std::less<>> labels;
};
Config& config() {
  static Config c;
  return c;
}

std::string labelOf(std::string_view type) {
  auto it = config().labels.find(type);
  return it == config().labels.end() ? std::string{} : it->second;
}

CardiacPhenotype classify(int v, std::string source) {
  const LvefThresholds& t = config().thresholds;
  std::string type = v <= t.HfrefMax ? "HFrEF" : v <= t.HfmrefMax ? "HFmrEF" : "HFpEF";
  std::string label = labelOf(type);
  return {std::move(type), std::move(label), std::move(source), ""};
}

Result<std::vector<std::string>> readStrings(const Json& doc, const char* key) {
  std::vector<std::string> out;
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return out;
  if (!it->is_array()) return std::unexpected(Errorf("%s: not a list", key));
  for (const auto& s : *it) {
    if (!s.is_string()) return std::unexpected(Errorf("%s: not a string", key));
    out.push_back(s.get<std::string>());
  }
  return out;
}
}  // namespace

const LvefThresholds& lvefThresholds() { return config().thresholds; }

LvefStage LvefStageOf(int v, std::string_view writtenGrade) {
  const LvefThresholds& t = config().thresholds;
  if (v >= t.HfpefMin) return {"HFpEF", "Scompenso a frazione di eiezione preservata"};
  if (v > t.HfrefMax) return {"HFmrEF", "Scompenso a frazione di eiezione lievemente ridotta"};
  const bool severe = writtenGrade.empty() ? v <= t.HfrefSevereMax : writtenGrade == "severo";
  if (severe) return {"HFrEF severo", "Scompenso cardiaco severo con grave compromissione della funzione sistolica"};
  return {"HFrEF " + std::string(writtenGrade.empty() ? "moderato" : writtenGrade),
          "Scompenso a frazione di eiezione ridotta"};
}

startup::LoadResult loadCardiacPhenotype(const jsondoc::Source& docs) {
  config() = Config{};
  auto doc = jsondoc::LoadObject(docs, "cardiac_phenotype.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  Config c;
  auto rv = readStrings(*doc, "rv_dysfunction_triggers");
  if (!rv) return startup::DocumentFailed(rv.error());
  auto bi = readStrings(*doc, "biventricular_triggers");
  if (!bi) return startup::DocumentFailed(bi.error());
  c.rvTriggers = std::move(*rv);
  c.biventricularTriggers = std::move(*bi);
  if (auto it = doc->find("lvef_thresholds"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Errorf("lvef_thresholds: not an object"));
    LvefThresholds& t = c.thresholds;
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
  if (auto it = doc->find("phenotype_labels"); it != doc->end() && it->is_object()) {
    for (const auto& [k, v] : it->items())
      if (v.is_string()) c.labels[k] = v.get<std::string>();
  }
  config() = std::move(c);
  return startup::TableSizes{{"rvDysfunctionTriggers", config().rvTriggers.size()},
                             {"biventricularTriggers", config().biventricularTriggers.size()},
                             {"lvefThresholds", 4},
                             {"phenotypeLabels", config().labels.size()}};
}

bool hasAnyTrigger(std::string_view text, const std::vector<std::string>& phrases) {
  for (const auto& p : phrases)
    if (text::Contains(text, p)) return true;
  return false;
}

int extractFENumber(std::string_view stadio) {
  std::string lower = text::ToLower(stadio);
  size_t at = lower.find("fe");
  if (at == std::string::npos) return -1;
  size_t i = at + 2;
  while (i < lower.size() && (lower[i] == ':' || lower[i] == '=' || lower[i] == ' ' || lower[i] == '\t')) ++i;
  int v = 0, digits = 0;
  for (; i < lower.size() && text::IsAsciiDigit(lower[i]); ++i, ++digits) {
    v = v * 10 + (lower[i] - '0');
    if (v > 100) return -1;
  }
  return digits > 0 ? v : -1;
}

// A fraction names a heart-failure phenotype only for a patient with heart failure in the
// profile, or when the fraction is reduced itself: a preserved or mildly reduced fraction, a mild
// hypokinesia or a grade I diastolic dysfunction are no heart failure.
bool heartFailureOrReducedFE(const ClinicalProfile& profile, int fe) {
  if (fe <= config().thresholds.HfrefMax) return true;
  return std::any_of(profile.Condizioni.begin(), profile.Condizioni.end(),
                     [](const auto& c) { return text::Contains(text::ToLower(c.Nome), "scompenso"); });
}

std::optional<CardiacPhenotype> DeriveCardiacPhenotype(const ClinicalProfile& profile) {
  return DeriveCardiacPhenotypeWithResolvedFE(nullptr, profile);
}

std::optional<CardiacPhenotype> DeriveCardiacPhenotypeWithResolvedFE(const ResolvedFE* resolved,
                                                                     const ClinicalProfile& profile) {
  std::string gathered;
  for (const auto& c : profile.Condizioni) {
    std::string nome = text::ToLower(c.Nome);
    if (!text::ContainsAny(nome, {"cardio", "scompenso", "valvol", "cardiopatia"})) continue;
    gathered.append(c.Contesto).push_back(' ');
    gathered.append(c.Label).push_back(' ');
  }
  std::string lower = text::ToLower(gathered);
  // In the cardiological reports a trigger counts where the record holds it as the patient's: a
  // right ventricle «senza segni di disfunzione» or a relative's cor pulmonale names nothing.
  auto inCardiacReports = [&](const std::vector<std::string>& phrases) {
    for (const auto& r : profile.Referti) {
      if (!text::ContainsAny(text::ToLower(r.TipoReferto), {"cardio", "ecocard", "dimissione"})) continue;
      for (const Menzione& m : Occorrenze(r, phrases, "fenotipo"))
        if (DelPaziente(m)) return true;
    }
    return false;
  };
  const Config& cfg = config();
  if ((!lower.empty() && hasAnyTrigger(lower, cfg.biventricularTriggers)) || inCardiacReports(cfg.biventricularTriggers))
    return CardiacPhenotype{"biventricular", labelOf("biventricular"), "trigger biventricolare nel referto", ""};
  if ((!lower.empty() && hasAnyTrigger(lower, cfg.rvTriggers)) || inCardiacReports(cfg.rvTriggers))
    return CardiacPhenotype{"RV_dysfunction", labelOf("RV_dysfunction"), "trigger RV nel referto",
                            "Categoria distinta da HFrEF/HFpEF (che si riferiscono al ventricolo sinistro). "
                            "LVEF puo' restare normale."};
  if (resolved && resolved->Confidence == "alta" && resolved->Value > 0) {
    if (!heartFailureOrReducedFE(profile, resolved->Value)) return std::nullopt;
    return classify(resolved->Value, Sprintf("Frazione di eiezione %d%% (referto piu' recente)", resolved->Value));
  }
  for (const auto& c : profile.Condizioni) {
    if (!text::ContainsAny(text::ToLower(c.Nome), {"scompenso", "cardiopatia"})) continue;
    const std::string& stadio = c.Modifiers.Stadio;
    std::string ls = text::ToLower(stadio);
    if (!text::Contains(ls, "fe ") && !text::Contains(ls, "fe:")) continue;
    int v = extractFENumber(stadio);
    if (v >= 0) return heartFailureOrReducedFE(profile, v) ? std::optional(classify(v, stadio)) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace breluna::engine
