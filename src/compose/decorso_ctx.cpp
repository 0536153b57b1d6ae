#include "compose/decorso_ctx.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "common/text.h"
#include "engine/knowledge/compose_config.h"
#include "engine/sections/certificate_facts.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/sections/prognosi.h"

namespace breluna::compose {
namespace {

using engine::ClinicalProfile;
using NameSet = std::set<std::string, std::less<>>;

constexpr size_t kMaxComorbidita = 5, kMaxCondMinori = 5, kMaxTerapie = 4;

// Therapy classes that say something about the course of the disease.
const NameSet& keyTherapyClasses() {
  static const NameSet s = {"chemioterapia", "radioterapia",      "immunoterapia", "target_therapy", "ormonoterapia",
                            "biologico",     "immunosoppressore", "dialisi",       "ossigenoterapia", "morfina",
                            "levodopa",      "anticoagulante",    "insulina",      "antiepilettico", "anticolinesterasico"};
  return s;
}

const NameSet& nonInformativeStages() {
  static const NameSet s = {"indeterminato",  "indeterminata", "non valutabile",    "non valutabili",
                            "n.v.",           "n. v.",         "non determinabile", "non determinabili"};
  return s;
}

const NameSet& progressiveNeurological() {
  static const NameSet s = {"demenza",         "alzheimer",       "sla",
                            "sclerosi_multipla", "parkinson",     "morbo_parkinson",
                            "deterioramento_cognitivo", "encefalopatia_vascolare"};
  return s;
}

bool iequals(std::string_view a, std::string_view b) { return text::ToLower(a) == text::ToLower(b); }

bool hasHeartFailure(const ClinicalProfile& p) {
  return std::ranges::any_of(p.Condizioni,
                             [](const auto& c) { return text::Contains(text::ToLower(c.Nome), "scompenso"); });
}

std::vector<ScoreSummary> documentedScores(const std::vector<DiagnosiEntry>& entries, const ClinicalProfile& p) {
  std::vector<ScoreSummary> out;
  const bool heartFailure = hasHeartFailure(p);
  for (const auto& [key, s] : p.ScoreClinici) {
    // Estimated scores (inferred from a diagnosis or a proxy) are not documented findings.
    if (key.empty() || (!s.Origine.empty() && s.Origine != "misurato" && s.Origine != "calcolato_lab")) continue;
    std::string value = s.Stadio;
    if (value.empty() && s.Valore != 0) value = formatScoreValue(s.Valore);
    if (value.empty()) continue;
    if (key == "BMI" && iequals(value, "Normopeso")) continue;
    if (scoreStadioNonInformativo(value)) continue;
    if (key == "LVEF" && iequals(value, "HFpEF") && !heartFailure) continue;
    if (scoreSiglaAlreadyInDiagLabels(key, entries) || scoreValueAlreadyInDiagLabels(key, value, entries)) continue;
    if (key == "LVEF" && p.CardiacPhenotype &&
        (p.CardiacPhenotype->Type == "biventricular" || p.CardiacPhenotype->Type == "RV_dysfunction")) {
      out.push_back({"Fenotipo", p.CardiacPhenotype->Label, s.Descrizione});
      continue;
    }
    out.push_back({key, value, s.Descrizione});
  }
  std::ranges::stable_sort(out, {}, &ScoreSummary::Sigla);
  return out;
}

enum class Sentinel { None, Moderate, Severe };

// The worst signal among the scores that on their own tell a grave course.
Sentinel sentinelScores(const ClinicalProfile& p) {
  Sentinel worst = Sentinel::None;
  auto raise = [&](bool severe, bool moderate) {
    if (severe) worst = Sentinel::Severe;
    else if (moderate && worst == Sentinel::None) worst = Sentinel::Moderate;
  };
  for (const auto& [key, s] : p.ScoreClinici) {
    // A score estimated from the diagnoses restates them: it tells nothing more about the course.
    if (!s.Origine.empty() && s.Origine != "misurato" && s.Origine != "calcolato_lab") continue;
    const std::string k = text::ToUpper(key);
    const std::string lo = text::ToLower(s.Stadio), up = text::ToUpper(s.Stadio);
    if (k == "ECOG" || k == "ECOG PS") raise(s.Valore >= 3, s.Valore >= 2);
    else if (k == "MELD") raise(s.Valore >= 15, s.Valore >= 10);
    else if (k == "SOFA") raise(text::Contains(lo, "alto"), text::Contains(lo, "moderato"));
    else if (k == "KDIGO") raise(text::Contains(up, "G5"), text::Contains(up, "G4"));
    else if (k == "CHARLSON") raise(text::Contains(lo, "molto alto"), text::Contains(lo, "alto"));
    else if (k == "CHILD-PUGH") raise(text::Contains(up, "C"), text::Contains(up, "B"));
  }
  return worst;
}

}  // namespace

std::string formatScoreValue(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18) return fmt::format("{}", static_cast<long long>(v));
  return fmt::format("{:.1f}", v);
}

bool scoreStadioNonInformativo(std::string_view value) {
  return nonInformativeStages().contains(text::ToLower(text::TrimSpace(value)));
}

bool scoreSiglaAlreadyInDiagLabels(std::string_view sigla, const std::vector<DiagnosiEntry>& entries) {
  if (sigla.empty()) return false;
  const std::string needle = text::ToLower(sigla) + " ";
  return std::ranges::any_of(entries, [&](const DiagnosiEntry& e) { return text::Contains(text::ToLower(e.Label), needle); });
}

// Whether a label already writes the score's value: a stage such as «G3b», or an ejection
// fraction for the LVEF class.
bool scoreValueAlreadyInDiagLabels(std::string_view sigla, std::string_view value, const std::vector<DiagnosiEntry>& entries) {
  const bool lvef = text::ToUpper(sigla) == "LVEF";
  const std::string v = text::ToLower(value);
  const bool staged = std::ranges::any_of(v, [](char ch) { return ch >= '0' && ch <= '9'; }) && v.find(' ') == std::string::npos;
  return std::ranges::any_of(entries, [&](const DiagnosiEntry& e) {
    const std::string l = " " + text::ToLower(e.Label + " " + e.QualifierInline) + " ";
    if (lvef) return text::Contains(l, " fe ") || text::Contains(l, " lvef ");
    return staged && (text::Contains(l, " " + v + " ") || text::Contains(l, " " + v + ",") || text::Contains(l, " " + v + ";"));
  });
}

std::string tryV1Prognosi(const ClinicalProfile& profile) { return v1PrognosiPhrase(engine::BuildPrognosiText(profile)); }

std::string v1PrognosiPhrase(std::string_view sentence) {
  if (sentence.empty()) return "";
  const std::string lower = text::ToLower(sentence);
  if (lower == "prognosi favorevole." || lower == "prognosi riservata." || lower == "prognosi sfavorevole.") return "";
  std::string_view s = text::TrimSpace(sentence);
  if (s.ends_with('.')) s.remove_suffix(1);
  s = text::TrimSpace(s);
  if (text::ToLower(s.substr(0, 9)) == "prognosi ") s = text::TrimSpace(s.substr(9));
  if (s.empty()) return "";
  int len = 1;
  char32_t first = text::DecodeRune(s, 0, &len);
  std::string head;
  text::AppendRune(head, first);
  return text::ToLower(head) + std::string(s.substr(static_cast<size_t>(len)));
}

std::pair<std::string, std::string> computePrognosi(const std::vector<DiagnosiEntry>& entries,
                                                    const ClinicalProfile& profile) {
  // A condition the reports call over (a tumour in remission, a resolved acute episode) weighs on
  // no prognosis, here as in the rule-based sentence.
  std::set<std::string, std::less<>> conds;
  for (const auto& c : profile.Condizioni)
    if (!c.CheckboxOnly && !engine::ConditionIsOver(c)) conds.insert(c.Nome);
  std::set<std::string, std::less<>> over;
  for (const auto& c : profile.Condizioni)
    if (engine::ConditionIsOver(c) && !conds.contains(c.Nome)) over.insert(c.Nome);

  if (conds.contains("neoplasia_metastatica"))
    return {"sfavorevole", "sfavorevole in relazione alla malattia neoplastica in fase metastatica"};
  if (conds.contains("neoplasia_attiva")) return {"riservata", "riservata in relazione alla patologia neoplastica documentata"};
  if (conds.contains("dialisi")) return {"sfavorevole", "sfavorevole per dipendenza dal trattamento dialitico"};

  bool lowMMSE = false;
  if (auto it = profile.ScoreClinici.find("MMSE"); it != profile.ScoreClinici.end())
    lowMMSE = it->second.Valore > 0 && it->second.Valore <= 18;
  for (const auto& e : entries) {
    if (e.IsAnamnesis || over.contains(e.Nome) || !progressiveNeurological().contains(e.Nome) || !(e.Gravity > 5 || lowMMSE))
      continue;
    if (lowMMSE || conds.contains("demenza") || conds.contains("alzheimer") || conds.contains("deterioramento_cognitivo"))
      return {"sfavorevole",
              "sfavorevole per deterioramento cognitivo progressivo con impatto sull'autonomia nelle attivita' quotidiane"};
    return {"sfavorevole", "sfavorevole per la patologia neurologica cronica progressiva"};
  }

  const Sentinel sentinel = sentinelScores(profile);
  const auto grave7 = std::ranges::count_if(entries, [&](const auto& e) { return e.Gravity >= 7 && !over.contains(e.Nome); });
  const auto grave6 = std::ranges::count_if(entries, [&](const auto& e) { return e.Gravity >= 6 && !over.contains(e.Nome); });
  if (sentinel == Sentinel::Severe && grave7 < 3)
    return {"sfavorevole", "sfavorevole per gravita' del quadro clinico documentata da score sentinella"};
  if (grave7 >= 3) {
    std::string v1 = tryV1Prognosi(profile);
    return {"sfavorevole", v1.empty() ? "sfavorevole per polipathologia severa" : v1};
  }
  if (grave6 >= 2 || sentinel == Sentinel::Moderate) {
    std::string v1 = tryV1Prognosi(profile);
    if (!v1.empty()) return {"sfavorevole", v1};
    return {"riservata", "riservata per quadro polipatologico"};
  }
  const std::pair<std::string, std::string> monitoraggio = {"favorevole con monitoraggio",
                                                            "favorevole con monitoraggio clinico periodico"};
  if (grave6 == 1) return monitoraggio;
  const auto n = std::ranges::count_if(profile.Condizioni,
                                       [](const auto& c) { return !c.CheckboxOnly && !engine::ConditionIsOver(c); });
  if (profile.Eta >= 80) {
    if (n >= 5) return {"riservata", "riservata per quadro polipatologico cronico in eta' geriatrica"};
    if (n >= 3) return monitoraggio;
  } else if (profile.Eta >= 65) {
    if (n >= 6) return {"riservata", "riservata per quadro polipatologico cronico con burden cumulativo"};
    if (n >= 4) return monitoraggio;
  }
  return {"favorevole", "favorevole"};
}

namespace {

DecorsoCtx decorsoCtx(const std::vector<DiagnosiEntry>& entries, const ClinicalProfile& profile) {
  DecorsoCtx ctx;
  if (entries.empty()) return ctx;
  auto main = std::ranges::find_if(entries, [](const DiagnosiEntry& e) { return !e.IsAnamnesis; });
  ctx.CondPrincipale = main != entries.end() ? *main : entries.front();
  if (ctx.CondPrincipale.Gravity > 7) ctx.QuadroClinico = "quadro clinico severo";
  else if (ctx.CondPrincipale.Gravity > 5) ctx.QuadroClinico = "quadro clinico di media gravita'";
  for (const auto& e : entries) {
    if (e.Nome == ctx.CondPrincipale.Nome) continue;
    auto& list = e.IsAnamnesis ? ctx.CondMinori : ctx.Comorbidita;
    if (list.size() < (e.IsAnamnesis ? kMaxCondMinori : kMaxComorbidita)) list.push_back(e);
  }
  std::set<std::string> classesTaken;
  for (const auto& d : profile.FarmaciDettaglio) {
    if (ctx.TerapieAttiveDecorso.size() == kMaxTerapie) break;
    if (keyTherapyClasses().contains(d.Classe) && classesTaken.insert(d.Classe).second)
      ctx.TerapieAttiveDecorso.push_back({d.Classe, d.Farmaco});
  }
  for (const auto& v : engine::FactsOf(profile).LabEvidenziati) ctx.LabValuesRecenti.push_back({v.Nome, v.Valore, v.Unita});
  ctx.ScoreClinici = documentedScores(entries, profile);
  // The reports' own functional findings, dated; the structured records' scales after them.
  const auto findings = engine::ExtractFunctionalStatus(profile);
  ctx.StatoFunzionale = engine::FormatFunctionalStatus(findings);
  if (!profile.FunctionalCDA2.empty())
    ctx.StatoFunzionale += (ctx.StatoFunzionale.empty() ? "Valutazione funzionale: " : "; valutazione funzionale: ") +
                           text::Join(profile.FunctionalCDA2, ", ");
  // A scale the functional status already states is not listed again among the scores (the
  // modified Rankin scale is "mRS" there and "Rankin" among the scores).
  std::erase_if(ctx.ScoreClinici, [&](const ScoreSummary& s) {
    return std::ranges::any_of(findings, [&](const auto& f) {
      return iequals(f.Scale, s.Sigla) || (iequals(f.Scale, "mRS") && iequals(s.Sigla, "Rankin"));
    });
  });
  std::tie(ctx.PrognosiClasse, ctx.PrognosiTesto) = computePrognosi(entries, profile);
  ctx.PrognosiTesto = withEdss(withNyha(ctx.PrognosiTesto, latestNyhaWritten(profile)), latestEdssWritten(profile));
  return ctx;
}

}  // namespace

DecorsoCtx buildDecorsoCtx(const std::vector<DiagnosiEntry>& entries, const ClinicalProfile& profile) {
  return engine::WithCertificateFacts(profile, [&](const ClinicalProfile& p) { return decorsoCtx(entries, p); });
}

}  // namespace breluna::compose
