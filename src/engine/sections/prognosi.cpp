#include "engine/sections/prognosi.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"
#include <re2/re2.h>

#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/quesiti.h"
#include "engine/knowledge/body_systems.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/profile/label_enrichment.h"
#include "engine/profile/certificate_label.h"
#include "engine/refine/forma_attuale.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/tagging/record.h"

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
  // A partial remission is a disease still there.
  if (lower.find("remissione parziale") != std::string_view::npos) return false;
  for (std::string_view w : {"remission", "guarit", "risolt", "riassorbit", "libero da malattia", "libera da malattia"})
    if (lower.find(w) != std::string_view::npos) return true;
  return false;
}

// What the reports say of one condition: its label, time, qualifiers and the sentences it was
// read from, lower-cased.
std::string saidOf(const ProfiloCondizione& c) {
  std::string all = c.Label + " " + c.Modifiers.TempoQualitativo + " " + c.Contesto;
  for (const auto& q : c.Modifiers.Qualificatori) all += " " + q;
  for (const auto& d : c.Derivazioni) all += " " + d.FraseVerbatim;
  return text::ToLower(all);
}

const ProfiloCondizione* condOf(const ClinicalProfile& p, std::string_view name) {
  for (const auto& c : p.Condizioni)
    if (c.Nome == name && !ConditionIsOver(c)) return &c;
  return nullptr;
}

// A kidney function the reports see worsening: a falling eGFR or rising creatinine series, or
// words of progression; «stabile» outweighs a series of two close values.
bool kidneyWorsening(const ClinicalProfile& p) {
  if (const ProfiloCondizione* c = condOf(p, "irc")) {
    const std::string said = saidOf(*c);
    if (text::Contains(said, "stabil")) return false;
    if (text::Contains(said, "peggioram") || text::Contains(said, "progressi") || text::Contains(said, "ingravescen"))
      return true;
  }
  for (const auto& s : p.LabSeries) {
    const std::string n = text::ToLower(s.Nome);
    if ((n == "egfr" && s.Trend == "down") || (text::Contains(n, "creatinin") && s.Trend == "up")) return true;
  }
  return false;
}

// A kidney that already lives on a graft: the transplant condition coded or worded as a kidney's
// (a cornea or a liver graft leaves the kidney's own course as it was).
bool kidneyGrafted(const ClinicalProfile& p) {
  const ProfiloCondizione* c = condOf(p, "trapianto_organo");
  if (!c) return false;
  if (c->EffectiveCodice() == "V42.0" || c->CodiceICD9 == "V42.0") return true;
  const std::string said = saidOf(*c);
  for (std::string_view w : {"trapianto renale", "trapianto di rene", "trapiantato renale", "trapiantata renale",
                             "rene trapiantato", "rene sostituito da trapianto", "tx renale", "trapianto rene-pancreas", "trapianto combinato rene"})
    if (text::Contains(said, w)) return true;
  return false;
}

// A liver disease the reports already call decompensated: a hepatic encephalopathy in course, or
// the cirrhosis written «scompensata» with no denial right before it («mai scompensata»).
bool liverDecompensated(const ClinicalProfile& p) {
  if (condOf(p, "encefalopatia_epatica")) return true;
  const ProfiloCondizione* c = condOf(p, "cirrosi_epatica");
  if (!c) return false;
  const std::string said = saidOf(*c);
  for (size_t at = said.find("scompensat"); at != std::string::npos; at = said.find("scompensat", at + 1)) {
    const size_t from = at > 12 ? at - 12 : 0;
    const std::string_view before = std::string_view(said).substr(from, at - from);
    if (!std::ranges::any_of(std::initializer_list<std::string_view>{"non ", "mai ", "senza ", "ne' ", "né "},
                             [&](std::string_view n) { return before.find(n) != std::string_view::npos; }))
      return true;
  }
  return false;
}

// A relapsing-remitting multiple sclerosis, as the newest report naming its form writes it.
bool relapsingRemitting(const ClinicalProfile& p) {
  if (!condOf(p, "sclerosi_multipla")) return false;
  return FormaAttualeSclerosiMultipla(p) == FormaMalattia::RecidivanteRemittente;
}

// A stage written with the decimal comma the texts use («3.0» → «3,0»).
std::string decimalComma(std::string s) {
  for (size_t i = 1; i + 1 < s.size(); ++i)
    if (s[i] == '.' && std::isdigit(static_cast<unsigned char>(s[i - 1])) && std::isdigit(static_cast<unsigned char>(s[i + 1])))
      s[i] = ',';
  return s;
}

std::string oncologic(const ClinicalProfile& p) {
  bool treated = false;
  for (const auto& pr : p.Procedure) treated = treated || lowerContains(pr.Nome, "chemio") || lowerContains(pr.Nome, "radioterapia");
  if (!treated)
    for (const auto& t : p.Terapie) treated = treated || lowerContains(t.Nome, "chemio") || lowerContains(t.Nome, "radioterapia");
  return treated ? "Prognosi riservata, condizionata dal trattamento oncologico in atto e dall'evoluzione clinica."
                 : "Prognosi riservata, condizionata dall'evoluzione della patologia oncologica in atto.";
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

// A cognitive impairment no report gives as progressing or graver than mild (a CDR below 1, an
// MMSE of 18 or more, every word of progression or grade denied or absent): not a progressive
// decline. The prognosis names a course only where the reports or the scales show one.
bool mildStableCognition(const ProfiloCondizione& c, const Scores& sc) {
  if (const ScoreClinico* cdr = scoreOf(sc, "CDR"); cdr && cdr->Valore >= 1) return false;
  const std::string said = saidOf(c);
  for (std::string_view w : {"progressi", "peggioram", "ingravescen", "moderat", "sever", "grave"})
    if (text::Contains(said, w)) {
      // «non progressione», «senza peggioramento» deny the progression they name; every place
      // the word is written must be denied.
      for (size_t at = said.find(w); at != std::string::npos; at = said.find(w, at + 1)) {
        const size_t from = at > 15 ? at - 15 : 0;
        const std::string_view before = std::string_view(said).substr(from, at - from);
        if (!std::ranges::any_of(std::initializer_list<std::string_view>{"non ", "senza ", "assenza di ", "nessun"},
                                 [&](std::string_view n) { return before.find(n) != std::string_view::npos; }))
          return false;
      }
    }
  // A scale in the range of a moderate deficit outweighs the words that call it mild.
  if (const ScoreClinico* mmse = scoreOf(sc, "MMSE"); mmse && mmse->Valore > 0 && mmse->Valore < 18) return false;
  return true;
}

bool mildStableCognition(const ClinicalProfile& p) {
  const ProfiloCondizione* c = condOf(p, "deterioramento_cognitivo");
  return c && mildStableCognition(*c, p.ScoreClinici);
}

// The facts hold the condition as a finding beside the impairments (a heart failure of class I
// with a preserved pump): it gives no unfavourable clause.
bool heldMinor(const ClinicalProfile& p, std::string_view name) {
  const ProfiloCondizione* c = condOf(p, name);
  return c && InvaliditaDi(FactsOf(p), *c).Anamnesi;
}

// The prognosis a report writes in so many words («Prognosi: riservata», «prognosi quoad vitam
// buona»), from the newest report that writes one: the physician's own word, which the draft
// keeps. "" when none does.
std::string writtenPrognosis(const ClinicalProfile& p) {
  static const RE2 re(
      R"(\bprognosi\s*(?:quoad\s+vitam\s*)?[:=]?\s*(?:e'\s+|è\s+|appare\s+|resta\s+|rimane\s+)?(riservata|favorevole|buona|sfavorevole|infausta|scarsa)\b)",
      RE2::Quiet);
  const RefertoAnnotato* newest = nullptr;
  std::string word;
  for (const auto& r : p.Referti) {
    if (newest && r.Data <= newest->Data) continue;
    for (const Menzione& m : OccorrenzeRe(r, re, "prognosi")) {
      if (!DelPaziente(m)) continue;
      std::string w;
      if (!RE2::PartialMatch(m.Valore, re, &w)) continue;
      newest = &r;
      word = w;
    }
  }
  if (word == "buona") return "favorevole";
  if (word == "infausta" || word == "scarsa") return "sfavorevole";
  return word;
}

// One clause per serious chronic condition, in a fixed order.
std::vector<std::string> unfavourableClauses(const Names& names, const ClinicalProfile& p) {
  const Scores& sc = p.ScoreClinici;
  auto has = [&](std::string_view n) { return names.contains(n); };
  std::vector<std::string> out;
  // Dialysis as a therapy of the profile, or as the reports state it in course (a planned or
  // ruled-out dialysis is neither).
  bool dialysis = std::ranges::any_of(p.Terapie, [](const auto& t) { return t.Nome == "dialisi"; });
  if (!dialysis && has("dialisi"))
    for (const auto& f : ExtractFunctionalStatus(p)) dialysis = dialysis || f.Scale == "dialisi";
  // On dialysis the kidney's clause is the dialysis itself, unless a stage says more.
  // «Progressivo» only where the reports see the function fall: a kidney they call stable is
  // reduced, not deteriorating.
  const bool kidneyFalling = has("irc") && kidneyWorsening(p);
  // A kidney staged G1-G2 that keeps its function is no unfavourable course beside another
  // invalidating condition: that one leads the prognosis.
  const ProfiloCondizione* kidney = condOf(p, "irc");
  const bool kidneyGivesWay = kidney && !kidneyFalling && GradedAtMildest(p, *kidney) &&
                              std::ranges::any_of(p.Condizioni, [&](const ProfiloCondizione& c) {
                                return c.Nome != "irc" && has(c.Nome) && !ConditionIsOver(c) &&
                                       !conditionCheckboxOnly.contains(c.Nome) &&
                                       InvaliditaDi(FactsOf(p), c).InvalidanteDaSola && !GradedAtMildest(p, c);
                              });
  if (has("irc") && !kidneyGivesWay && !(dialysis && !scoreOf(sc, "KDIGO"))) {
    const bool worsening = kidneyFalling;
    const bool grafted = !dialysis && kidneyGrafted(p);
    if (const ScoreClinico* k = scoreOf(sc, "KDIGO")) {
      // The stage as written decides («G3a» is no advanced disease whatever number the score
      // carries); the value only when no stage is written.
      double v = k->Valore;
      if (size_t g = k->Stadio.find('G'); g != std::string::npos && g + 1 < k->Stadio.size() && std::isdigit(static_cast<unsigned char>(k->Stadio[g + 1]))) {
        const char n = k->Stadio[g + 1];
        const bool b = g + 2 < k->Stadio.size() && k->Stadio[g + 2] == 'b';
        v = n >= '4' ? 20 : n == '3' ? (b ? 40 : 50) : 75;
      }
      // The risk of a replacement treatment is no prognosis for a kidney already replaced: the
      // dialysis speaks for itself below, the graft is named.
      if (v < 30 && dialysis) out.push_back("IRC avanzata (" + k->Stadio + ")");
      else if (v < 30 && grafted) out.push_back("IRC avanzata (" + k->Stadio + ") in portatore di trapianto renale");
      else if (v < 30) out.push_back("IRC avanzata (" + k->Stadio + ") con rischio di trattamento sostitutivo");
      else if (v < 45 && worsening) out.push_back("progressivo deterioramento della funzionalità renale (" + k->Stadio + ")");
      else if (v < 60)
        out.push_back("riduzione della funzionalità renale (" + k->Stadio + ") con necessità di monitoraggio nefrologico");
      else out.push_back("insufficienza renale cronica (" + k->Stadio + ") con necessità di follow-up nefrologico");
    } else {
      out.push_back(worsening ? "progressivo deterioramento della funzionalità renale"
                              : "riduzione della funzionalità renale con necessità di monitoraggio nefrologico");
    }
  }
  if (has("scompenso_cardiaco") && !heldMinor(p, "scompenso_cardiaco")) {
    const ScoreClinico* nyha = scoreOf(sc, "NYHA");
    const ScoreClinico* lvef = scoreOf(sc, "LVEF");
    if (nyha && nyha->Valore >= 3)
      out.push_back("scompenso cardiaco avanzato (NYHA " + nyha->Stadio + ") con elevato rischio di riospedalizzazione");
    // «sfavorevole per» opens the sentence: the reason does not say «sfavorevole» again.
    else if (nyha) out.push_back("evoluzione della cardiopatia (NYHA " + nyha->Stadio + ")");
    // The stage says how grave the pump failure is: the fraction's band, or the grade the report
    // wrote beside it, never a second cut-off of its own.
    // The fraction is named by its measure («FE 31%»), not by the band the program reads into it.
    else if (lvef && text::Contains(text::ToLower(lvef->Stadio), "sever"))
      out.push_back("grave compromissione della funzione sistolica" +
                    (lvef->Valore > 0 ? " (FE " + text::ReplaceAll(formatPctLocal(lvef->Valore), ".", ",") + "%)" : std::string()));
    else out.push_back("evoluzione della cardiopatia");
  }
  if (has("demenza") || (has("deterioramento_cognitivo") && !mildStableCognition(p))) {
    if (const ScoreClinico* cdr = scoreOf(sc, "CDR")) {
      const std::string named = cdr->Nome + " " + cdr->Stadio;
      // The grade word is the scale's own: CDR 2 a moderate dementia, CDR 3 a severe one.
      out.push_back(cdr->Valore >= 3   ? "demenza severa (" + named + ") con progressiva perdita dell'autonomia"
                    : cdr->Valore >= 2 ? "demenza moderata (" + named + ") con progressiva perdita dell'autonomia"
                                       : "progressivo decadimento cognitivo (" + named + ")");
    } else {
      out.push_back("deterioramento cognitivo progressivo con impatto crescente sull'autonomia nelle attività quotidiane");
    }
  }
  if (has("parkinson")) out.push_back("progressione della malattia neurodegenerativa");
  if (has("sclerosi_multipla")) {
    // The form the reports name decides the course: a relapsing-remitting disease risks relapses,
    // a progressive one the disability's growth.
    // A progressive form the reports name has no relapses to risk: its course is the progression.
    const bool rr = relapsingRemitting(p);
    const FormaMalattia forma = FormaAttualeSclerosiMultipla(p);
    const bool progressive = forma == FormaMalattia::SecondariaProgressiva || forma == FormaMalattia::PrimariaProgressiva;
    const std::string risk = rr ? "rischio di recidive" : progressive ? "rischio di progressione" : "rischio di recidive e progressione";
    if (const ScoreClinico* edss = scoreOf(sc, "EDSS")) {
      const std::string named = "EDSS " + decimalComma(edss->Stadio);
      out.push_back(edss->Valore >= 6 ? "disabilità neurologica significativa (" + named + ") con " + risk
                    : rr              ? "sclerosi multipla recidivante-remittente con " + risk + " (" + named + ")"
                                      : risk + " (" + named + ")");
    } else {
      out.push_back(rr            ? "sclerosi multipla recidivante-remittente con " + risk
                    : progressive ? "rischio di progressione della disabilità neurologica"
                                  : "rischio di recidive e progressione della disabilità neurologica");
    }
  }
  if (has("cirrosi_epatica")) {
    const ScoreClinico* meld = scoreOf(sc, "MELD");
    if (ascitesDocumented(p))
      out.push_back("epatopatia in stadio avanzato con scompenso ascitico, prognosi condizionata dal rischio di "
                    "complicanze emorragiche e infettive");
    // A decompensation the reports already state is a course reached, not a risk ahead.
    else if (liverDecompensated(p))
      out.push_back(meld ? "epatopatia scompensata (MELD " + meld->Stadio + ") con rischio di ulteriori complicanze"
                         : "epatopatia scompensata con rischio di ulteriori complicanze");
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
  if (dialysis) out.push_back("dipendenza dal trattamento dialitico");
  // Outcomes of two distinct orthopaedic events still in course: one event written twice is one
  // outcome, a healed fracture the facts hold as history weighs on no course, and a degenerative
  // joint (an arthrosis awaiting its operation) is no «esito».
  static constexpr std::string_view kDegenerative[] = {"gonartrosi_coxartrosi", "spondiloartrosi", "lesione_cuffia_rotatori"};
  Names ortho;
  for (const auto& c : p.Condizioni)
    if (clinicalDisplay().orthoConditions.contains(c.Nome) && has(c.Nome) && !InvaliditaDi(FactsOf(p), c).Anamnesi &&
        std::ranges::find(kDegenerative, c.Nome) == std::end(kDegenerative))
      ortho.insert(c.Nome);
  if (ortho.size() >= 2)
    out.push_back("esiti ortopedici multipli con compromissione della deambulazione e necessità di follow-up riabilitativo");
  return out;
}

// Whether the condition counts for the certificate on its own, as the profile's facts decided;
// one the profile's reports leave without a grade (an eye disease without its sight measures)
// does not, whatever it would weigh alone.
bool invalidatingOnItsOwn(const ClinicalProfile& p, const ProfiloCondizione& c) {
  const InvaliditaCondizione& r = InvaliditaDi(FactsOf(p), c);
  return r.InvalidanteDaSola && r.Invalidante;
}

// The first condition the prognosis may rest on: one of `names` (a tumour in remission is not
// among them), not checkbox-only, not over.
// A condition the reports grade at its mildest stage leads only when nothing else invalidating
// stands.
const ProfiloCondizione* firstNotCheckboxOnly(const ClinicalProfile& p, bool invalidatingOnly, const Names& names) {
  const ProfiloCondizione* mildest = nullptr;
  for (const auto& c : p.Condizioni) {
    if (conditionCheckboxOnly.contains(c.Nome) || ConditionIsOver(c) || !names.contains(c.Nome)) continue;
    if (invalidatingOnly && !invalidatingOnItsOwn(p, c)) continue;
    if (invalidatingOnly && GradedAtMildest(p, c)) {
      if (!mildest) mildest = &c;
      continue;
    }
    return &c;
  }
  return mildest;
}

// The condition the diagnosi writes first among the invalidating ones; nullptr when none of them
// may lead the prognosis. One the decree has no voice for that the facts set first by its
// grade (a severe arthrosis before the obesity beside it) leads the prognosis too; a hypertension
// counted only through the organ it damaged never does.
const ProfiloCondizione* diagnosiLead(const ClinicalProfile& p, const Names& names) {
  for (const VoceDiagnosi& v : FactsOf(p).Diagnosi.Invalidanti)
    for (const auto& c : p.Condizioni)
      if (c.Nome == v.Nome && v.Testo.starts_with(c.Label) && names.contains(c.Nome) &&
          !conditionCheckboxOnly.contains(c.Nome) && !ConditionIsOver(c) && !GradedAtMildest(p, c) &&
          !IsEssentialHypertension(c))
        return &c;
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

// A tumour of that name the reports show in course: not over, not in remission, its treatment
// not concluded. One in remission gives no prognosis «in relazione alla malattia neoplastica».
bool cancerInCourse(const ClinicalProfile& p, std::string_view name) {
  return std::ranges::any_of(p.Condizioni, [&](const ProfiloCondizione& c) {
    return c.Nome == name && !ConditionIsOver(c) && !NeoplasiaConclusa(c);
  });
}

std::string prognosiOf(const Names& names, const ClinicalProfile& p) {
  // Each prognosis names what it rests on: a bare class tells the commission nothing.
  if (names.contains("neoplasia_metastatica") && cancerInCourse(p, "neoplasia_metastatica")) return "Prognosi riservata in relazione alla malattia neoplastica in fase metastatica.";
  if (names.contains("sla")) return "Prognosi riservata per malattia del motoneurone a decorso progressivo.";
  if (names.contains("leucemia_acuta")) return "Prognosi riservata in relazione alla leucemia acuta.";

  // A tumour still treated whose reports show a complete response and no spread is no reserved
  // course: it is followed, and another condition's course, when one is unfavourable, leads.
  auto respondingTumour = [&](const ProfiloCondizione& c) {
    return isOncologicCondName(c.Nome) && names.contains(c.Nome) && !isEsiti(c) && !ConditionIsOver(c) &&
           NeoplasiaInRispostaCompleta(p, c);
  };
  if (names.contains("neoplasia_attiva"))
    for (const auto& c : p.Condizioni)
      if (c.Nome == "neoplasia_attiva" && !isEsiti(c) && !NeoplasiaConclusa(c) && !respondingTumour(c)) return oncologic(p);
  const bool responding = std::ranges::any_of(p.Condizioni, respondingTumour);

  if (auto clauses = unfavourableClauses(names, p); !clauses.empty()) {
    std::string joined;
    for (size_t i = 0; i < clauses.size(); ++i)
      joined += (i == 0 ? "" : clauses[i].starts_with("e") ? " ed " : " e ") + clauses[i];
    std::string sentence = "Prognosi sfavorevole per " + joined + ".";
    if (sentence.size() <= kMaxClauseSentenceBytes) return appendLabTrendQualifier(sentence, p.LabSeries);
    if (const ProfiloCondizione* c = firstNotCheckboxOnly(p, false, names))
      return "Prognosi sfavorevole dominata da " + inSentence(stripParentLabelResidue(ReportsWording(*c, cleanAndEnrichLabel(*c)))) + " in quadro polipatologico cronico.";
    return "Prognosi sfavorevole per quadro polipatologico cronico-degenerativo.";
  }

  int invalidating = 0;
  std::set<std::string> systems;
  for (const auto& c : p.Condizioni) {
    if (!invalidatingOnItsOwn(p, c) || ConditionIsOver(c) || !names.contains(c.Nome)) continue;
    ++invalidating;
    if (std::string s = BodySystemOf(c.Nome); !s.empty()) systems.insert(std::move(s));
  }
  // How many conditions there are is no prognosis: the sentence names the condition that leads.
  const ProfiloCondizione* lead = invalidating >= 1 ? diagnosiLead(p, names) : nullptr;
  if (invalidating >= 1 && (!lead || invalidatingOnItsOwn(p, *lead))) lead = firstNotCheckboxOnly(p, true, names);
  if (responding && (!lead || respondingTumour(*lead)))
    return "Prognosi favorevole con monitoraggio oncologico periodico, in risposta completa al trattamento.";
  const std::string leadLabel = lead ? inSentence(stripParentLabelResidue(ReportsWording(*lead, cleanAndEnrichLabel(*lead)))) : "";
  if (lead && p.Condizioni.size() >= 5 && invalidating >= 5 && systems.size() >= 3)
    return appendLabTrendQualifier(
        "Prognosi sfavorevole per " + leadLabel + " in quadro polipatologico con coinvolgimento di più apparati.", p.LabSeries);
  if (lead && invalidating >= 3)
    return appendLabTrendQualifier("Prognosi riservata per " + leadLabel + " in quadro polipatologico cronico.", p.LabSeries);
  if (lead) return "Prognosi riservata per " + leadLabel + ".";
  return "Prognosi favorevole con monitoraggio clinico periodico.";
}

// The sentence with the class the reports write in place of the one the rules chose: what it
// rests on stays, the word is the physician's.
std::string withWrittenClass(std::string sentence, std::string_view written) {
  static constexpr std::string_view kClasses[] = {"sfavorevole", "favorevole", "riservata"};
  constexpr std::string_view kHead = "Prognosi ";
  if (written.empty() || !sentence.starts_with(kHead)) return sentence;
  for (std::string_view c : kClasses) {
    if (sentence.compare(kHead.size(), c.size(), c) != 0) continue;
    if (c == written) return sentence;
    std::string rest = sentence.substr(kHead.size() + c.size());
    // «favorevole con monitoraggio clinico periodico» belongs to the favourable class only.
    if (rest.starts_with(" con monitoraggio clinico periodico")) rest = ".";
    return std::string(kHead) + std::string(written) + rest;
  }
  return sentence;
}

}  // namespace

std::string buildPrognosi(const Names& names, const ClinicalProfile& profile) {
  return WithCertificateFacts(profile, [&](const ClinicalProfile& p) {
    return withWrittenClass(prognosiOf(names, p), writtenPrognosis(p));
  });
}

bool ConditionIsOver(const ProfiloCondizione& c) {
  // A tumour the profile keeps as the patient's cancer history (its «Anamnesi personale di …»
  // entry) is over, whatever therapy words its report wrote of the years it was treated. Any other
  // tumour's phase is decided once, where the questions and the estimate read it: its outcomes
  // («Esiti di …»), a remission or a course the reports close.
  if (isOncologicCondName(c.Nome))
    return c.Nome == "neoplasia_remissione" || text::ToLower(c.Label).starts_with("anamnesi personale di ") ||
           NeoplasiaConclusa(c);
  if (overWord(text::ToLower(c.Label)) || overWord(text::ToLower(c.Modifiers.TempoQualitativo))) return true;
  for (const auto& q : c.Modifiers.Qualificatori)
    if (overWord(text::ToLower(q))) return true;
  return false;
}

std::string BuildPrognosiText(const ClinicalProfile& profile) {
  // A walking disorder the facts hold as the limit of the arthrosis or the nervous disease it
  // comes from is no subject of the prognosis either; a tumour folded into its metastatic line
  // still is.
  return WithCertificateFacts(profile, [](const ClinicalProfile& p) {
    const CertificateFacts& f = FactsOf(p);
    auto explainedSymptom = [&](const ProfiloCondizione& c) {
      return c.Nome == "disturbi_deambulazione" && std::ranges::find(f.Ridondanti, c.Nome) != f.Ridondanti.end();
    };
    Names names;
    for (const auto& c : p.Condizioni)
      if (!ConditionIsOver(c) && !explainedSymptom(c)) names.insert(c.Nome);
    return buildPrognosi(names, p);
  });
}

}  // namespace breluna::engine
