#include "engine/refine/staging_label_sync.h"

#include <re2/re2.h>

#include <memory>
#include <span>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/profile/lab_merge.h"
#include "engine/refine/irc_kdigo_override.h"

namespace breluna::engine {

std::map<std::string, std::string> stadioArabicToRoman;
std::map<std::string, int> stadioRomanToNumber;

namespace {

constexpr const char* kLabelStagePattern = R"((?i)\bstadio\s+(IV|V|III|II|I|[1-5])\b)";

struct Tables {
  std::map<std::string, stagingScale> scales;
  std::vector<std::string> order;
};
Tables& T() {
  static Tables t;
  return t;
}
std::unique_ptr<RE2>& LabelStage() {
  static std::unique_ptr<RE2> re;
  return re;
}

}  // namespace

const std::map<std::string, stagingScale>& stagingScales() { return T().scales; }
const std::vector<std::string>& stagingScaleOrder() { return T().order; }

startup::LoadResult initStagingLabelSync() {
  stadioArabicToRoman = {{"1", "I"}, {"2", "II"}, {"3", "III"}, {"4", "IV"}, {"5", "V"}};
  stadioRomanToNumber = {{"I", 1}, {"II", 2}, {"III", 3}, {"IV", 4}, {"V", 5}};
  T() = Tables{};
  LabelStage() = std::make_unique<RE2>(kLabelStagePattern, RE2::Quiet);
  if (!LabelStage()->ok())
    return startup::StopStart(Errorf("staging_label_sync: %s: %s", kLabelStagePattern, LabelStage()->error()));
  return startup::TableSizes{{"stadioArabicToRoman", stadioArabicToRoman.size()},
                             {"stadioRomanToNumber", stadioRomanToNumber.size()}};
}

startup::LoadResult loadStagingLabelSync(const jsondoc::Source& docs) {
  T() = Tables{};
  auto doc = jsondoc::LoadObject(docs, "staging_label_sync.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  Tables t;
  if (auto it = doc->find("scales"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Errorf("scales: not an object"));
    for (const auto& [name, rec] : it->items()) {
      if (jsondoc::IsCommentKey(name)) continue;
      if (!rec.is_object()) return startup::DocumentFailed(Errorf("scales.%s: not an object", name));
      stagingScale s;
      auto mapping = jsondoc::ReadStringMap(rec, "mapping");
      if (!mapping) return startup::DocumentFailed(Errorf("scales.%s: %w", name, mapping.error()));
      auto names = jsondoc::ReadStringList(rec, "applies_to_cond_names");
      if (!names) return startup::DocumentFailed(Errorf("scales.%s: %w", name, names.error()));
      s.Mapping = std::move(*mapping);
      s.AppliesToCondNames = std::move(*names);
      t.scales.emplace(name, std::move(s));
      t.order.push_back(name);
    }
  }
  T() = std::move(t);  // the map's order is the byte order of the names
  return startup::TableSizes{{"scales", T().scales.size()}};
}

bool condMatchesScale(const std::string& name, const std::vector<std::string>& names) {
  const std::string lower = text::ToLower(name);
  for (const auto& n : names)
    if (text::ToLower(n) == lower) return true;
  return false;
}

std::string readScaleStage(const std::string& scale, const ProfiloCondizione& c, const ClinicalProfile& profile) {
  if (auto it = profile.ScoreClinici.find(scale); it != profile.ScoreClinici.end() && !it->second.Stadio.empty())
    return it->second.Stadio;
  const std::string stadio = text::ToLower(c.Modifiers.Stadio);
  const std::string name = text::ToLower(scale);
  auto at = stadio.find(name);
  if (at == std::string::npos) return "";
  auto words = text::Fields(text::TrimSpace(std::string_view(stadio).substr(at + name.size())));
  if (words.empty()) return "";
  return text::ToUpper(words.front());
}

std::pair<std::string, bool> applyStadioSyncToLabel(const std::string& label, const std::string& roman) {
  auto target = stadioRomanToNumber.find(roman);
  if (target == stadioRomanToNumber.end() || !LabelStage()) return {label, false};
  re2::StringPiece m[2];
  if (!LabelStage()->Match(label, 0, label.size(), RE2::UNANCHORED, m, 2)) return {label, false};
  std::string stage = text::AsciiUpper(std::string_view(m[1].data(), m[1].size()));
  if (auto ar = stadioArabicToRoman.find(stage); ar != stadioArabicToRoman.end()) stage = ar->second;
  auto rank = stadioRomanToNumber.find(stage);
  if (rank == stadioRomanToNumber.end() || rank->second >= target->second) return {label, false};
  const size_t start = m[0].data() - label.data();
  std::string out = label.substr(0, start);
  out += label.substr(start, 6);  // the word "stadio" as the label writes it
  out += " " + roman;
  out += label.substr(start + m[0].size());
  return {out, true};
}

namespace {

// The newest reading of a measure by name, unless the merge distrusts it.
std::optional<double> misura(const ClinicalProfile& profile, std::string_view nome) {
  for (const auto& v : profile.ValoriLab)
    if (text::AsciiLower(v.Nome) == nome && !v.Sospetto) return text::ParseDecimal(v.Valore);
  return std::nullopt;
}

// A grade word a label or a qualifier took from one sentence, often of an older report
// («Malattia di Alzheimer in fase iniziale», an «insufficienza respiratoria lieve» of years ago),
// is no grade of the patient's when the measure that grades the disease, written in the reports,
// says otherwise: a dementia by its CDR and its MMSE (a mild phase beside a CDR of 2 or more or a
// MMSE below 18, an advanced one beside a CDR of 1 or less or a MMSE of 24 or more), the lungs by
// the FEV1's share of the predicted value (a mild grade beside a FEV1 below 50%). The words leave
// the label and the qualifiers; the measure stays in the stage. A grade the measures agree with,
// or none measured, is left as written.
void gradoControLeMisure(ClinicalProfile& profile) {
  static const RE2 kMite(R"((?i),?\s*(?:in\s+fase|di\s+grado|fase)\s+(?:iniziale|lieve)\b|\s+lieve\b)");
  static const RE2 kAvanzata(R"((?i),?\s*(?:in\s+fase|di\s+grado|fase)\s+(?:avanzata|grave|severa)\b|\s+(?:grave|severa)\b)");
  static const RE2 kCdr(R"((?i)\bcdr\s*[:=]?\s*([0-3](?:[.,]5)?)\b)");
  static constexpr std::string_view kParoleMiti[] = {"iniziale", "iniziali", "lieve", "lievi"};
  static constexpr std::string_view kParoleAvanzate[] = {"avanzata", "avanzato", "grave", "severa", "severo"};
  const std::optional<double> mmse = misura(profile, "mmse");
  const std::optional<double> fev1 = Fev1PercentoDelTeorico(profile);
  for (auto& c : profile.Condizioni) {
    bool nonMite = false, nonAvanzata = false;
    if (c.Nome == "alzheimer" || c.Nome.find("demenz") != std::string::npos) {
      std::optional<double> cdr;
      if (std::string v; RE2::PartialMatch(c.Modifiers.Stadio, kCdr, &v)) cdr = text::ParseDecimal(v);
      if (!cdr) cdr = misura(profile, "cdr");
      nonMite = (cdr && *cdr >= 2) || (mmse && *mmse < 18);
      nonAvanzata = (cdr && *cdr <= 1) || (mmse && *mmse >= 24);
    } else if (c.Nome.starts_with("insufficienza_respiratoria") || c.Nome == "bpco" || c.Nome == "enfisema_polmonare") {
      nonMite = fev1 && *fev1 < 50;
    }
    // Measures that disagree with each other grade nothing.
    if (nonMite == nonAvanzata) continue;
    const RE2& parole = nonMite ? kMite : kAvanzata;
    const auto& qualificatori = nonMite ? std::span<const std::string_view>(kParoleMiti)
                                        : std::span<const std::string_view>(kParoleAvanzate);
    std::string label = c.Label;
    RE2::GlobalReplace(&label, parole, "");
    label = std::string(text::TrimSpace(label));
    if (label.empty()) label = c.Label;
    const size_t prima = c.Modifiers.Qualificatori.size();
    std::erase_if(c.Modifiers.Qualificatori, [&](const std::string& q) {
      return std::ranges::find(qualificatori, text::ToLower(text::TrimSpace(q))) != qualificatori.end();
    });
    if (label == c.Label && prima == c.Modifiers.Qualificatori.size()) continue;
    log::Printf("[staging_label_sync] %s: grado contraddetto dalle misure -> label %q -> %q", c.Nome, c.Label, label);
    c.Label = std::move(label);
    if (!c.Derivazioni.empty()) c.Derivazioni.back().Regole.push_back("staging_label_sync:grado_contro_misure");
  }
}

}  // namespace

void EnforceStagingLabelSync(ClinicalProfile& profile) {
  gradoControLeMisure(profile);
  if (profile.Condizioni.empty() || T().scales.empty()) return;
  for (auto& c : profile.Condizioni) {
    if (c.Label.empty()) continue;
    for (const auto& scale : T().order) {
      const stagingScale& s = T().scales.at(scale);
      if (!condMatchesScale(c.Nome, s.AppliesToCondNames)) continue;
      const std::string stage = readScaleStage(scale, c, profile);
      auto roman = s.Mapping.find(stage);
      if (stage.empty() || roman == s.Mapping.end()) continue;
      auto [label, changed] = applyStadioSyncToLabel(c.Label, roman->second);
      if (!changed) continue;
      log::Printf("[staging_label_sync] %s (%s): scala %s=%s -> label %q -> %q", c.Nome, scale, scale, stage, c.Label,
                  label);
      c.Label = std::move(label);
      accordaStadioRenale(profile, c);
      if (!c.Derivazioni.empty()) c.Derivazioni.back().Regole.push_back("staging_label_sync:" + scale + "=" + stage);
      break;
    }
  }
}

}  // namespace breluna::engine
