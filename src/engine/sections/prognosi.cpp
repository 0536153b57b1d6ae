#include "engine/sections/prognosi.h"

#include <cctype>

#include "common/text.h"
#include "engine/knowledge/body_systems.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/conditions.h"
#include "engine/profile/label_enrichment.h"
#include "engine/profile/certificate_label.h"
#include "engine/sections/certificate_facts.h"

namespace breluna::engine {

namespace {

// Longer unfavourable sentences read as a list rather than a prognosis: they give way to the
// dominant condition.
constexpr size_t kMaxClauseSentenceBytes = 200;

using Names = std::set<std::string, std::less<>>;
using Scores = std::map<std::string, ScoreClinico>;

const ScoreClinico* scoreOf(const Scores& scores, const char* key) {
  auto it = scores.find(key);
  return it == scores.end() ? nullptr : &it->second;
}

bool lowerContains(std::string_view s, std::string_view word) { return text::ToLower(s).find(word) != std::string::npos; }

bool isEsiti(const ProfiloCondizione& c) { return text::ToLower(c.Label).starts_with("esiti di "); }

// A label inside the sentence: its first letter lower-cased unless it opens with an acronym
// («BPCO», «IRC»), the rest as written.
std::string inSentence(std::string_view label) {
  if (label.size() >= 2 && std::isupper(static_cast<unsigned char>(label[0])) &&
      std::isupper(static_cast<unsigned char>(label[1])))
    return std::string(label);
  std::string out(label);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

bool overWord(std::string_view lower) {
  for (std::string_view w : {"remission", "guarit", "risolt", "riassorbit", "libero da malattia", "libera da malattia"})
    if (lower.find(w) != std::string_view::npos) return true;
  return false;
}

std::string oncologic(const ClinicalProfile& p) {
  bool treated = false;
  for (const auto& pr : p.Procedure) treated = treated || lowerContains(pr.Nome, "chemio") || lowerContains(pr.Nome, "radioterapia");
  if (!treated)
    for (const auto& t : p.Terapie) treated = treated || lowerContains(t.Nome, "chemio") || lowerContains(t.Nome, "radioterapia");
  return treated ? "Prognosi condizionata dal trattamento oncologico in atto e dall'evoluzione clinica."
                 : "Prognosi condizionata dall'evoluzione della patologia oncologica in atto.";
}

bool ascitesDocumented(const ClinicalProfile& p) {
  for (const auto& pr : p.Procedure)
    if (lowerContains(pr.Nome, "paracentesi")) return true;
  for (const auto& s : p.NarrativeVerbatim) {
    const std::string t = text::ToLower(s.Testo);
    if (t.find("ascite") != std::string::npos || t.find("ascitico") != std::string::npos) return true;
  }
  return false;
}

// One clause per serious chronic condition, in a fixed order.
std::vector<std::string> unfavourableClauses(const Names& names, const ClinicalProfile& p) {
  const Scores& sc = p.ScoreClinici;
  auto has = [&](std::string_view n) { return names.contains(n); };
  std::vector<std::string> out;
  if (has("irc")) {
    if (const ScoreClinico* k = scoreOf(sc, "KDIGO")) {
      const double v = k->Valore;
      if (v < 30) out.push_back("IRC avanzata (" + k->Stadio + ") con rischio di trattamento sostitutivo");
      else if (v < 45) out.push_back("progressivo deterioramento della funzionalità renale (" + k->Stadio + ")");
      else if (v < 60)
        out.push_back("riduzione della funzionalità renale (" + k->Stadio + ") con necessità di monitoraggio nefrologico");
      else out.push_back("follow-up nefrologico per IRC (" + k->Stadio + ")");
    } else {
      out.push_back("progressivo deterioramento della funzionalità renale");
    }
  }
  if (has("scompenso_cardiaco")) {
    const ScoreClinico* nyha = scoreOf(sc, "NYHA");
    const ScoreClinico* lvef = scoreOf(sc, "LVEF");
    if (nyha && nyha->Valore >= 3)
      out.push_back("scompenso cardiaco avanzato (NYHA " + nyha->Stadio + ") con elevato rischio di riospedalizzazione");
    else if (nyha) out.push_back("evoluzione sfavorevole della cardiopatia (NYHA " + nyha->Stadio + ")");
    else if (lvef && lvef->Valore < 35)
      out.push_back("grave compromissione della funzione sistolica (LVEF " + lvef->Stadio + ")");
    else out.push_back("evoluzione sfavorevole della cardiopatia");
  }
  if (has("demenza") || has("deterioramento_cognitivo")) {
    if (const ScoreClinico* cdr = scoreOf(sc, "CDR")) {
      const std::string named = cdr->Nome + " " + cdr->Stadio;
      out.push_back(cdr->Valore >= 2 ? "demenza moderata-severa (" + named + ") con progressiva perdita dell'autonomia"
                                     : "progressivo decadimento cognitivo (" + named + ")");
    } else {
      out.push_back("deterioramento cognitivo progressivo con impatto crescente sull'autonomia nelle attività quotidiane");
    }
  }
  if (has("parkinson")) out.push_back("progressione della malattia neurodegenerativa");
  if (has("sclerosi_multipla")) {
    if (const ScoreClinico* edss = scoreOf(sc, "EDSS"))
      out.push_back(edss->Valore >= 6
                        ? "disabilità neurologica significativa (EDSS " + edss->Stadio + ") con rischio di progressione"
                        : "rischio di recidive e progressione (EDSS " + edss->Stadio + ")");
    else out.push_back("rischio di recidive e progressione della disabilità neurologica");
  }
  if (has("cirrosi_epatica")) {
    const ScoreClinico* meld = scoreOf(sc, "MELD");
    if (ascitesDocumented(p))
      out.push_back("epatopatia in stadio avanzato con scompenso ascitico, prognosi condizionata dal rischio di "
                    "complicanze emorragiche e infettive");
    else if (meld && meld->Valore >= 15)
      out.push_back("epatopatia significativa (MELD " + meld->Stadio + ") con rischio di scompenso");
    else out.push_back("rischio di scompenso epatico");
  }
  if (has("bpco") || has("insufficienza_respiratoria_cronica")) {
    const ScoreClinico* gold = scoreOf(sc, "GOLD");
    if (gold && gold->Valore < 30)
      out.push_back("ostruzione bronchiale molto severa (" + gold->Stadio + ") con grave compromissione respiratoria");
    else if (gold && gold->Valore < 50) out.push_back("progressiva compromissione respiratoria (" + gold->Stadio + ")");
    else out.push_back("progressiva compromissione della funzionalità respiratoria");
  }
  if (has("fibrosi_polmonare") || has("asbestosi")) out.push_back("evoluzione fibrotica polmonare irreversibile");
  for (const auto& t : p.Terapie)
    if (t.Nome == "dialisi") {
      out.push_back("dipendenza dal trattamento dialitico");
      break;
    }
  int ortho = 0;
  for (const auto& c : p.Condizioni) ortho += clinicalDisplay().orthoConditions.contains(c.Nome) ? 1 : 0;
  if (ortho >= 2)
    out.push_back("esiti ortopedici multipli con compromissione della deambulazione e necessità di follow-up riabilitativo");
  return out;
}

// Whether the condition counts for the certificate on its own, as the profile's facts decided.
bool invalidatingOnItsOwn(const ClinicalProfile& p, const ProfiloCondizione& c) {
  return InvaliditaDi(FactsOf(p), c).InvalidanteDaSola;
}

const ProfiloCondizione* firstNotCheckboxOnly(const ClinicalProfile& p, bool invalidatingOnly) {
  for (const auto& c : p.Condizioni) {
    if (conditionCheckboxOnly.contains(c.Nome) || ConditionIsOver(c)) continue;
    if (invalidatingOnly && !invalidatingOnItsOwn(p, c)) continue;
    return &c;
  }
  return nullptr;
}

}  // namespace

std::string appendLabTrendQualifier(std::string_view sentence, const std::vector<LabTimeSeries>& series) {
  int down = 0;
  for (const auto& s : series)
    if (s.Trend == "down" && clinicalDisplay().worseningKeyLabs.contains(s.Nome)) ++down;
  if (down == 0) return std::string(sentence);
  if (sentence.ends_with(".")) sentence.remove_suffix(1);
  return std::string(sentence) + (down >= 2 ? ", con deterioramento progressivo di riscontro strumentale."
                                            : ", con tendenza al peggioramento dei parametri di funzionalità.");
}

namespace {

std::string prognosiOf(const Names& names, const ClinicalProfile& p) {
  for (const char* reserved : {"neoplasia_metastatica", "sla", "leucemia_acuta"})
    if (names.contains(reserved)) return "Prognosi riservata.";

  if (names.contains("neoplasia_attiva"))
    for (const auto& c : p.Condizioni)
      if (c.Nome == "neoplasia_attiva" && !isEsiti(c)) return oncologic(p);

  if (auto clauses = unfavourableClauses(names, p); !clauses.empty()) {
    std::string sentence = "Prognosi sfavorevole per " + text::Join(clauses, " e ") + ".";
    if (sentence.size() <= kMaxClauseSentenceBytes) return appendLabTrendQualifier(sentence, p.LabSeries);
    if (const ProfiloCondizione* c = firstNotCheckboxOnly(p, false))
      return "Prognosi sfavorevole dominata da " + inSentence(stripParentLabelResidue(cleanAndEnrichLabel(*c))) + " in quadro polipatologico cronico.";
    return "Prognosi sfavorevole per quadro polipatologico cronico-degenerativo.";
  }

  int invalidating = 0;
  std::set<std::string> systems;
  for (const auto& c : p.Condizioni) {
    if (!invalidatingOnItsOwn(p, c) || ConditionIsOver(c)) continue;
    ++invalidating;
    if (std::string s = BodySystemOf(c.Nome); !s.empty()) systems.insert(std::move(s));
  }
  if (p.Condizioni.size() >= 5 && invalidating >= 5 && systems.size() >= 3)
    return appendLabTrendQualifier("Prognosi sfavorevole per quadro polipatologico con coinvolgimento di " +
                                       std::to_string(systems.size()) + " apparati e " + std::to_string(invalidating) +
                                       " condizioni invalidanti documentate.",
                                   p.LabSeries);
  if (invalidating >= 3)
    return appendLabTrendQualifier(
        "Prognosi riservata per quadro cronico con " + std::to_string(invalidating) + " condizioni invalidanti documentate.",
        p.LabSeries);
  if (invalidating >= 1)
    if (const ProfiloCondizione* c = firstNotCheckboxOnly(p, true))
      return "Prognosi riservata per " + inSentence(stripParentLabelResidue(cleanAndEnrichLabel(*c))) + ".";
  return "Prognosi favorevole con monitoraggio clinico periodico.";
}

}  // namespace

std::string buildPrognosi(const Names& names, const ClinicalProfile& profile) {
  return WithCertificateFacts(profile, [&](const ClinicalProfile& p) { return prognosiOf(names, p); });
}

bool ConditionIsOver(const ProfiloCondizione& c) {
  if (overWord(text::ToLower(c.Label)) || overWord(text::ToLower(c.Modifiers.TempoQualitativo))) return true;
  for (const auto& q : c.Modifiers.Qualificatori)
    if (overWord(text::ToLower(q))) return true;
  return false;
}

std::string BuildPrognosiText(const ClinicalProfile& profile) {
  Names names;
  for (const auto& c : profile.Condizioni)
    if (!ConditionIsOver(c)) names.insert(c.Nome);
  return buildPrognosi(names, profile);
}

}  // namespace breluna::engine
