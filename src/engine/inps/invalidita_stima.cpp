#include "engine/inps/invalidita_stima.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>

#include <re2/re2.h>

#include "common/text.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/quesiti.h"
#include "engine/knowledge/body_systems.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/relevance_tables.h"
#include "engine/profile/causal_chains.h"
#include "engine/profile/condition_codes.h"

namespace breluna::engine {
namespace {

int peso(int pct) { return pct < 1 ? 1 : pct; }

// weight × 100 / total, rounded half up as the shares are everywhere in the estimate.
int quota(long long weight, long long total) { return static_cast<int>(static_cast<double>(weight) * 100 / total + 0.5); }

std::string motivoAmmissione(std::string_view source) {
  if (source == kSourceDMLookup) return "dm_lookup";
  if (source == kSourceExplicit) return "explicit";
  return std::string(source);  // "fallback_gravity", "concurrent_apparato"
}

template <class T>
Json listOrNull(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  Json a = Json::array();
  for (const auto& x : v) {
    if constexpr (std::is_same_v<T, std::string>)
      a.push_back(x);
    else
      a.push_back(ToJson(x));
  }
  return a;
}

// A label's own name, before its first bracket: how a causal label names its cause.
std::string ownName(std::string_view label) {
  return text::ToLower(text::TrimSpace(label.substr(0, std::min(label.size(), label.find(" (")))));
}

// A causal label ("Malattia renale cronica (secondaria a Diabete mellito tipo 2 con
// nefropatia)", "... da nefropatia diabetica") names another condition as the cause of the same
// damage; a label written under another ("Polineuropatia (in Diabete mellito tipo 2)") names the
// disease it is part of.
bool namesAsCause(const ProfiloCondizione& effect, const ProfiloCondizione& cause) {
  const std::string name = ownName(cause.Label);
  if (name.empty()) return false;
  const std::string label = text::ToLower(effect.Label);
  for (std::string_view link : {"secondaria a ", "secondario a ", "(da ", " da ", "(in "})
    if (text::Contains(label, std::string(link) + name)) return true;
  return false;
}

// The disease a label is written under: "(in Diabete mellito tipo 2 con complicanze)" gives
// "diabete mellito tipo 2 con complicanze"; "" when none.
std::string parentDisease(std::string_view label) {
  const size_t at = label.find("(in ");
  if (at == std::string_view::npos) return "";
  const size_t end = label.find(')', at);
  return text::ToLower(text::TrimSpace(label.substr(at + 4, end == std::string_view::npos ? end : end - at - 4)));
}

// Two conditions of one disease, the second being the cause or the whole of the first: the same
// name twice, two labels written under one disease, a label naming the other as its cause
// within one body system, or a relation of the catalogue (a form of the other anywhere; a cause
// and its consequence within one body system).
bool isMetastasis(const ProfiloCondizione& c) {
  return c.Nome == "neoplasia_metastatica" || text::ToLower(c.Label).starts_with("metastas");
}

// Names the same impairment under another label, whatever body system each was filed under: a
// tumour and its metastases are one oncology item (graded by stage and prognosis), never two
// primaries; a bipolar disorder and the mood episodes it is made of (not a disorder of another
// kind beside it, an anxiety or an obsessive-compulsive disorder).
// Whether `part` is an episode or a spread of `whole`: a mood episode of a bipolar disorder, the
// metastasis of a tumour.
// A tumour of the past: in remission, written as the patient's history or as its outcome. It has
// no metastasis of its own while it stays so; a metastasis beside it belongs to a tumour under way.
bool isPastTumour(const ProfiloCondizione& c) {
  const std::string label = text::ToLower(text::TrimSpace(c.Label));
  return c.Nome == "neoplasia_remissione" || text::TrimSpace(c.CodiceICD9).starts_with("V10") ||
         label.starts_with("anamnesi personale") || label.starts_with("esiti di");
}

bool isPartOf(const ProfiloCondizione& part, const ProfiloCondizione& whole) {
  static constexpr std::string_view kEpisodes[] = {"depressione", "depressione_maggiore", "distimia", "psicosi"};
  if (whole.Nome == "disturbo_bipolare") return std::ranges::find(kEpisodes, part.Nome) != std::end(kEpisodes);
  return isMetastasis(part) && !isMetastasis(whole) && isOncologicalCondName(whole.Nome) && !isPastTumour(whole);
}

bool oneDiseaseManyLabels(const ProfiloCondizione& a, const ProfiloCondizione& b) {
  auto spreadOf = [](const ProfiloCondizione& m, const ProfiloCondizione& t) {
    return isMetastasis(m) && isOncologicalCondName(t.Nome) && !isPastTumour(t);
  };
  if (spreadOf(a, b) || spreadOf(b, a)) return true;
  return isPartOf(a, b) || isPartOf(b, a);
}

// Two tumours of one name coded at two primary sites (a pancreas and a prostate, ICD-9 140-195
// and 200-208 by their category): two diseases, each graded on its own.
bool twoPrimaries(const ProfiloCondizione& a, const ProfiloCondizione& b) {
  if (!isOncologicalCondName(a.Nome) || !isOncologicalCondName(b.Nome) || isMetastasis(a) || isMetastasis(b))
    return false;
  auto category = [](const ProfiloCondizione& c) {
    const std::string_view code = text::TrimSpace(c.CodiceICD9);
    if (code.size() < 3 || !std::all_of(code.begin(), code.begin() + 3, [](char ch) { return ch >= '0' && ch <= '9'; }))
      return -1;
    const int n = std::atoi(std::string(code.substr(0, 3)).c_str());
    return (n >= 140 && n <= 195) || (n >= 200 && n <= 208) ? n : -1;
  };
  const int ca = category(a), cb = category(b);
  return ca > 0 && cb > 0 && ca != cb;
}

// The joint a condition of the limbs is written for, by its code: the hip («V43.64», a hip
// arthrosis 715.x5, a fracture of the femur's neck 820 and its late effect 905.3), the knee
// («V43.65», 715.x6), the shoulder («V43.61», 715.x1); "" for any other condition.
std::string_view articolazioneDi(const ProfiloCondizione& c) {
  static constexpr std::string_view kArticolari[] = {"protesi_articolare", "gonartrosi_coxartrosi", "frattura_femore",
                                                     "esiti_frattura"};
  if (std::ranges::find(kArticolari, c.Nome) == std::end(kArticolari)) return "";
  const std::string_view code = text::TrimSpace(c.CodiceICD9);
  if (code.starts_with("820") || code == "905.3") return "anca";
  return jointOfCode(code);
}

// A joint replaced for the disease that wore it out or broke it: a prosthesis and the arthrosis
// or the femur fracture of the same joint on the same written side are one impairment, the
// prosthesis being what the joint is now. A side not written on either leaves them apart: a right
// prosthesis beside a left arthrosis is two.
bool articolazioneSostituita(const ProfiloCondizione& protesi, const ProfiloCondizione& altra) {
  if (protesi.Nome != "protesi_articolare" || altra.Nome == "protesi_articolare") return false;
  const std::string_view joint = articolazioneDi(protesi);
  if (joint.empty() || joint != articolazioneDi(altra)) return false;
  const std::string& lato = protesi.Modifiers.Lato;
  return !lato.empty() && lato == altra.Modifiers.Lato;
}

// Two conditions of one name written for two joints, or for the two sides of one: a hip and a
// knee prosthesis are two impairments, never one counted once.
bool dueArticolazioni(const ProfiloCondizione& a, const ProfiloCondizione& b) {
  const std::string_view ja = articolazioneDi(a), jb = articolazioneDi(b);
  if (ja.empty() || jb.empty()) return false;
  if (ja != jb) return true;
  return !a.Modifiers.Lato.empty() && !b.Modifiers.Lato.empty() && a.Modifiers.Lato != b.Modifiers.Lato;
}

// A state of lost autonomy (bedridden, not to be moved) is what the gravest voice of the disease
// that caused it grades: the severe dementia's voice is a life without autonomy. Beside a milder
// voice of that disease the state may come from elsewhere (a fracture, a long stay): unsure,
// it stays an item of its own.
bool statoDiDipendenza(std::string_view nome) { return nome == "allettamento" || nome == "intrasportabilita"; }

bool voceDellaPerditaDiAutonomia(const ProfiloCondizione& causa, const InpsPctResult& voce) {
  if (voce.CodDM.empty()) return false;
  const DM1992Mapping* m = lookupICD9Mapping(text::TrimSpace(causa.CodiceICD9));
  if (!m || m->DMCodes.empty()) return false;
  int gravest = 0;
  for (const auto& c : m->DMCodes) gravest = std::max(gravest, c.PctFissa);
  return gravest > 0 && voce.Pct >= gravest;
}

bool sameDisease(const ProfiloCondizione& a, const ProfiloCondizione& b, bool sameSystem) {
  if (twoPrimaries(a, b)) return false;
  if (articolazioneSostituita(a, b) || articolazioneSostituita(b, a)) return true;
  if (dueArticolazioni(a, b)) return false;
  if (a.Nome == b.Nome) return true;
  if (oneDiseaseManyLabels(a, b)) return true;
  if (sameSystem && namesAsCause(a, b)) return true;
  // A label written under a disease is that disease, whatever organ it names (the neuropathy and
  // the nephropathy of one diabetes are the diabetes the decree grades by its complications).
  const std::string pa = parentDisease(a.Label);
  if (!pa.empty() && (pa == parentDisease(b.Label) || pa == ownName(b.Label) || ownName(b.Label).starts_with(pa + " ")))
    return true;
  // So is a complication named as the disease's own form beside the disease coded with its
  // complications: «Diabete mellito tipo 2 con nefropatia» and «Diabete mellito tipo 2 con
  // complicanze oculari» are one diabetes.
  const std::string nb = ownName(b.Label);
  const std::string db = malattiaDellaEtichetta(b.Label);
  if (db.size() >= 6 && db.size() < nb.size() && text::ToLower(a.Label).starts_with(db + " ")) return true;
  for (const auto& r : subsumptionRules()) {
    if (r.Parent != b.Nome || r.Child != a.Nome) continue;
    if (r.Type == "semantic" || (sameSystem && (r.Type == "causal" || r.Type == "causal_chain"))) return true;
  }
  return false;
}

// A voice of the decree that grades a disease together with the ones it names: heart failure of
// cardiomyopathies and valvulopathies by NYHA class (6441-6444), coronary disease with its angina
// and infarction by NYHA class (6445-6448). A condition it names is graded inside it.
bool voiceIncludes(std::string_view codDM, std::string_view nome) {
  static constexpr std::string_view kScompenso[] = {"6441", "6442", "6443", "6444"};
  static constexpr std::string_view kCoronaropatia[] = {"6445", "6446", "6447", "6448"};
  auto in = [&](const auto& codes) { return std::find(std::begin(codes), std::end(codes), codDM) != std::end(codes); };
  if (in(kScompenso))
    return nome.starts_with("valvulopatia") || nome.starts_with("cardiomiopatia") || nome == "cardiomegalia";
  if (in(kCoronaropatia)) return nome == "angina_pectoris" || nome == "pregresso_ima" || nome == "infarto_miocardico";
  return false;
}

// One organ's function graded once: the decree rates sight by the visus, the heart by its NYHA
// class and ejection fraction, breathing by the respiratory function, the kidney by the stage of
// its chronic disease, whatever diseases of that organ the reports name. Each group opens with
// the conditions that carry the grade: the first one present that the table grades is the item,
// the others are graded inside it (an atrial fibrillation inside the failure graded by NYHA).
// Hearing beside sight, or the lungs beside the heart, are other functions.
constexpr std::string_view kVista[] = {"cecita_totale", "cecita", "ipovisione", "degenerazione_maculare",
                                       "maculopatia", "retinopatia", "retinopatia_diabetica", "glaucoma",
                                       "cataratta"};
constexpr std::string_view kCuore[] = {"scompenso_cardiaco",        "cardiomiopatia_dilatativa",
                                       "cardiomiopatia_ipertrofica", "cardiomiopatia",
                                       "cardiopatia_ischemica",     "cardiopatia_ipertensiva",
                                       "valvulopatia",              "stenosi_aortica",
                                       "insufficienza_mitralica",   "infarto_miocardico",
                                       "pregresso_ima",             "angina_pectoris",
                                       "fibrillazione_atriale",     "flutter_atriale",
                                       "bypass_aortocoronarico",    "sostituzione_valvolare",
                                       "portatore_pacemaker",       "portatore_icd",
                                       "portatore_crt"};
constexpr std::string_view kRespiro[] = {"insufficienza_respiratoria_cronica",
                                         "insufficienza_respiratoria",
                                         "bpco",
                                         "enfisema_polmonare",
                                         "ossigenoterapia_domiciliare",
                                         "supporto_respiratorio",
                                         "bronchiectasie",
                                         "fibrosi_polmonare",
                                         "polmonite_interstiziale"};
// The kidney: its failure by stage (dialysis, the chronic disease's KDIGO stage), then the kidney
// diseases that lead to it. A diabetic nephropathy is graded with its diabetes, an acute injury
// or a stone is no chronic kidney disease: none of them is here.
constexpr std::string_view kRene[] = {"dialisi",
                                      "dialisi_peritoneale",
                                      "irc",
                                      "rene_policistico",
                                      "glomerulonefrite",
                                      "pielonefrite_cronica",
                                      "nefropatia_ipertensiva",
                                      "sindrome_nefrosica"};
constexpr int kGruppoRene = 3;

// The function group of a condition and its place in it; nullopt outside every group.
std::optional<std::pair<int, int>> funzioneDi(std::string_view nome) {
  int g = 0;
  for (const auto& group : {std::span<const std::string_view>(kVista), std::span<const std::string_view>(kCuore),
                            std::span<const std::string_view>(kRespiro), std::span<const std::string_view>(kRene)}) {
    if (auto at = std::ranges::find(group, nome); at != group.end())
      return std::pair{g, static_cast<int>(at - group.begin())};
    // The heart's valve and muscle diseases by their kind («valvulopatia_mitralica»).
    if (g == 1 && (nome.starts_with("valvulopatia") || nome.starts_with("cardiomiopatia")))
      return std::pair{g, static_cast<int>(std::ranges::find(group, std::string_view("valvulopatia")) - group.begin())};
    ++g;
  }
  return std::nullopt;
}

bool sameFunction(const ProfiloCondizione& a, const ProfiloCondizione& b) {
  auto fa = funzioneDi(a.Nome), fb = funzioneDi(b.Nome);
  return fa && fb && fa->first == fb->first;
}

// The deficits a damage of the nervous system leaves, by the function each takes away: the decree
// grades each by a voice of its own (a hemiparesis by its side and force, a paraparesis by its
// force, an aphasia by its grade, an ataxia by its degree), so two deficits of two functions are
// two impairments, whatever disease left them.
int funzioneDelDeficit(std::string_view nome) {
  static constexpr std::string_view kMotorio[] = {"emiplegia",  "emiparesi",  "monoparesi",  "paraparesi",
                                                  "paraplegia", "tetraparesi", "tetraplegia", "paraplegia_tetraplegia"};
  static constexpr std::string_view kLinguaggio[] = {"afasia", "disartria"};
  if (std::ranges::find(kMotorio, nome) != std::end(kMotorio)) return 1;
  if (std::ranges::find(kLinguaggio, nome) != std::end(kLinguaggio)) return 2;
  if (nome == "emianopsia") return 3;
  if (nome == "atassia") return 4;
  return 0;
}

// Diseases of the nervous system the decree has no voice of their own for: a multiple sclerosis,
// an amyotrophic lateral sclerosis are graded by the deficits they produce, so beside a deficit
// admitted they would count the same damage a second time.
bool gradataDaiSuoiDeficit(std::string_view nome) { return nome == "sclerosi_multipla" || nome == "sla"; }

bool deficitDiAltraFunzione(const ProfiloCondizione& a, const ProfiloCondizione& b) {
  const int fa = funzioneDelDeficit(a.Nome), fb = funzioneDelDeficit(b.Nome);
  return fa > 0 && fb > 0 && fa != fb;
}

// A stroke as an event or as its generic outcome, and the narrowed artery that caused it: once
// a deficit of the stroke is graded, these describe the same damage again.
bool isIctus(std::string_view nome) {
  return nome == "ictus" || nome == "ictus_ischemico" || nome == "ictus_emorragico" || nome == "postumi_ictus" ||
         nome == "emorragia_cerebrale" || nome == "esiti_ictus";
}

// History of the patient's relatives, which describes no impairment of the patient.
bool isAnamnesiFamiliare(const ProfiloCondizione& c) {
  const std::string_view code = text::TrimSpace(c.CodiceICD9);
  for (std::string_view p : {"V16", "V17", "V18", "V19"})
    if (code.starts_with(p)) return true;
  if (c.Nome.starts_with("familiarita") || c.Nome.starts_with("anamnesi_familiare")) return true;
  const std::string label = text::ToLower(c.Label);
  if (label.starts_with("familiarit") || text::Contains(label, "anamnesi familiare")) return true;
  if (c.Derivazioni.empty()) return false;
  return std::all_of(c.Derivazioni.begin(), c.Derivazioni.end(),
                     [](const Derivazione& d) { return text::Contains(text::ToLower(d.Sezione), "familiar"); });
}

// A condition the reports give as healed leaves no impairment to count. A resolved episode
// ("scompenso risolto") is not a healed disease: one such mention marks the whole condition, so
// it does not exclude it.
bool isGuarita(const ProfiloCondizione& c) {
  const std::string t = text::ToLower(text::TrimSpace(c.Modifiers.TempoQualitativo));
  return t == "guarito" || t == "guarita";
}

// An acute organ failure the reports show over: a sentence of its own says it resolved or
// receded, or only an admission long before the newest report tells of it. The decree weighs
// lasting impairments; a kidney injury healed by rehydration leaves none. Chronic failures, and
// acute ones still in course, are not such episodes.
bool isAcuteOrganFailure(const ProfiloCondizione& c) {
  const std::string_view code = text::TrimSpace(c.CodiceICD9);
  if (code.starts_with("584") || code.starts_with("518.81") || code.starts_with("570")) return true;
  return c.Nome == "insufficienza_renale_acuta" || c.Nome == "insufficienza_respiratoria_acuta" ||
         c.Nome == "insufficienza_epatica_acuta";
}

// The chronic failures of the organ an acute failure strikes; none for a condition of another kind.
std::span<const std::string_view> chronicFailuresOf(const ProfiloCondizione& c) {
  static constexpr std::string_view kLungs[] = {"insufficienza_respiratoria_cronica", "insufficienza_respiratoria",
                                                "ossigenoterapia_domiciliare", "bpco", "enfisema_polmonare",
                                                "fibrosi_polmonare"};
  static constexpr std::string_view kKidney[] = {"irc", "dialisi", "dialisi_peritoneale"};
  const std::string_view code = text::TrimSpace(c.CodiceICD9);
  if (c.Nome == "insufficienza_respiratoria_acuta" || code.starts_with("518.81")) return kLungs;
  if (c.Nome == "insufficienza_renale_acuta" || code.starts_with("584")) return kKidney;
  return {};
}

bool saysResolved(std::string_view sentenceAfterKeyword) {
  static constexpr std::string_view kOver[] = {"risolt",   "risoluzione", "regredit", "regressione",
                                               "rientrat", "recupero della funzione", "normalizzat"};
  const std::string lower = text::ToLower(sentenceAfterKeyword);
  // Only the clause of the mention: a resolution named in the next sentence is another finding's.
  const std::string_view clause = std::string_view(lower).substr(0, lower.find_first_of(".;\n"));
  return std::ranges::any_of(kOver, [&](std::string_view k) { return clause.find(k) != std::string_view::npos; });
}

// An episode by nature (a TIA, a delirium) is over when a sentence of its own says it receded or
// resolved, and no mention calls it recurrent: TIAs that keep coming back are a lasting disease.
std::optional<std::string> transientEpisodeOver(const ProfiloCondizione& c) {
  if (!eEpisodioTransitorio(c.Nome)) return std::nullopt;
  static constexpr std::string_view kRecurrent[] = {"recidiv", "ricorrent", "ripetut", "multipl", "plurim", "frequent"};
  bool resolved = false;
  for (const Derivazione& d : c.Derivazioni) {
    const std::string lower = text::ToLower(d.FraseVerbatim);
    const std::string kw = text::ToLower(text::TrimSpace(d.Keyword));
    for (size_t at = kw.empty() ? std::string::npos : lower.find(kw); at != std::string::npos;
         at = lower.find(kw, at + kw.size())) {
      const std::string_view after = std::string_view(lower).substr(at);
      const size_t start = lower.find_last_of(".;\n", at);
      const std::string_view sentence =
          std::string_view(lower).substr(start == std::string::npos ? 0 : start + 1,
                                         at + after.substr(0, after.find_first_of(".;\n")).size() -
                                             (start == std::string::npos ? 0 : start + 1));
      if (std::ranges::any_of(kRecurrent, [&](std::string_view w) { return sentence.find(w) != std::string_view::npos; }))
        return std::nullopt;
      if (saysResolved(after.substr(kw.size()))) resolved = true;
    }
  }
  const std::string tempo = text::ToLower(text::TrimSpace(c.Modifiers.TempoQualitativo));
  if (resolved || tempo == "risolta" || tempo == "risolto") return "episodio transitorio regredito";
  return std::nullopt;
}

std::optional<std::string> acuteEpisodeOver(const ProfiloCondizione& c, Time newestReport) {
  if (auto why = transientEpisodeOver(c)) return why;
  if (!isAcuteOrganFailure(c)) return std::nullopt;
  // The history steps closed it: the admission its discharge letters alone tell is over.
  const std::string tempo = text::ToLower(text::TrimSpace(c.Modifiers.TempoQualitativo));
  if (tempo == "risolta" || tempo == "risolto") return "episodio acuto risolto";
  for (const Derivazione& d : c.Derivazioni) {
    const std::string lower = text::ToLower(d.FraseVerbatim);
    const std::string kw = text::ToLower(d.Keyword);
    for (size_t at = kw.empty() ? std::string::npos : lower.find(kw); at != std::string::npos;
         at = lower.find(kw, at + kw.size()))
      if (saysResolved(std::string_view(lower).substr(at + kw.size()))) return "episodio acuto risolto";
  }
  // An episode known only from an admission half a year or more before the newest report.
  const Time last = c.DataUltimaMenzione != Time{} ? c.DataUltimaMenzione : c.Data;
  if (last != Time{} && newestReport != Time{} && newestReport - last > std::chrono::days(183))
    return "episodio acuto di un ricovero pregresso";
  return std::nullopt;
}

// The condition's catalogue spellings and the words it was read from, lower-cased; words of
// fewer than five letters are left out, as too likely inside other words.
std::vector<std::string> grafieDellaCondizione(const ProfiloCondizione& c) {
  std::vector<std::string> spellings;
  for (const auto& rule : conditionRules)
    if (rule.Nome == c.Nome)
      for (const auto& k : rule.Keywords)
        if (std::string w = text::ToLower(text::TrimSpace(k)); w.size() >= 5) spellings.push_back(std::move(w));
  for (const auto& d : c.Derivazioni)
    if (std::string w = text::ToLower(text::TrimSpace(d.Keyword)); w.size() >= 5) spellings.push_back(std::move(w));
  return spellings;
}

// The sentences of the reports that name the condition: each of its mentions' windows cut at
// the sentence ends, kept when one of the condition's catalogue spellings (or the word it was
// read from) is in it, lower-cased.
std::vector<std::string> frasiDellaCondizione(const ProfiloCondizione& c) {
  const std::vector<std::string> spellings = grafieDellaCondizione(c);
  std::vector<std::string> windows;
  for (const auto& d : c.Derivazioni) windows.push_back(text::ToLower(d.FraseVerbatim));
  windows.push_back(text::ToLower(c.Contesto));
  std::vector<std::string> out;
  for (const auto& w : windows) {
    size_t from = 0;
    while (from < w.size()) {
      size_t to = w.find_first_of(".;\n", from);
      if (to == std::string::npos) to = w.size();
      std::string sentence = w.substr(from, to - from);
      from = to + 1;
      if (std::ranges::any_of(spellings, [&](const std::string& k) { return text::Contains(sentence, k); }) &&
          std::ranges::find(out, sentence) == out.end())
        out.push_back(std::move(sentence));
    }
  }
  return out;
}

// A condition its own sentence calls mild and not limiting («non limitante», «senza ripercussioni
// funzionali», «lieve, asintomatica»): a finding beside the impairments, none of them. A sentence
// of the same condition that writes a limit (a difficulty, a deficit, an aid, a fall) keeps it
// weighed, and so does any tumour.
bool scrittaLieveSenzaLimiti(const ProfiloCondizione& c) {
  if (isOncologicalCondName(c.Nome)) return false;
  static constexpr std::string_view kNessunLimite[] = {
      "non limitant",          "senza ripercussion",     "nessuna ripercussion",   "senza limitazion",
      "nessuna limitazion",    "senza compromissione funzional", "senza deficit funzional", "non invalidant"};
  static constexpr std::string_view kLimite[] = {"difficolt", "deficit ",   "bastone",  "bastoni",  "deambulatore",
                                                 "carrozzina", "ipostenia", "paresi",   "steppage", "cadut",
                                                 "dipendent",  "ausili",    "limitata", "limitato", "invalidant"};
  bool mild = false;
  for (const auto& s : frasiDellaCondizione(c)) {
    auto has = [&](std::string_view w) { return text::Contains(s, w); };
    std::string cleared = s;
    for (std::string_view w : kNessunLimite) cleared = text::ReplaceAll(cleared, w, " ");
    if (std::ranges::any_of(kLimite, [&](std::string_view w) { return text::Contains(cleared, w); })) return false;
    if (std::ranges::any_of(kNessunLimite, has) || (has("liev") && has("asintomatic"))) mild = true;
  }
  return mild;
}

// A finding the reports come across by the way (a small hiatal hernia, a simple kidney cyst, a
// diverticulosis, a fatty liver) takes no function away by itself: it weighs only when a sentence
// of its own writes what it does to the patient, a complication or a limit (an oesophagitis, a
// bleeding, a dysphagia, an obstruction, an inflammation, a scarring of the liver). A word denied
// right before it («non esofagite», «senza segni di sanguinamento») writes nothing.
bool repertoMinoreSenzaDanno(const ProfiloCondizione& c) {
  static constexpr std::string_view kReperti[] = {"ernia_iatale", "cisti_renale", "diverticolosi", "steatosi_epatica"};
  if (std::ranges::find(kReperti, c.Nome) == std::end(kReperti)) return false;
  static constexpr std::string_view kDanno[] = {
      "esofagit", "barrett",   "sanguin",   "emorragi",  "melena",    "ematemesi", "anemi",     "trasfus",
      "disfagi",  "stenos",    "ostruz",    "occlusion", "volvol",    "strozzat",  "incarcerat", "idronefros",
      "infett",   "ascess",    "diverticolit", "perforaz", "fistol",  "fibrosi",   "cirrosi",   "steatoepatit",
      "insufficienza", "calo ponderale", "dimagriment", "malnutri", "difficolt", "deficit ", "invalidant"};
  static constexpr std::string_view kNegazioni[] = {"non ", "senza ", "no ", "assenza di ", "ne' ", "né ", "nessun"};
  for (const auto& s : frasiDellaCondizione(c))
    for (std::string_view w : kDanno)
      for (size_t at = s.find(w); at != std::string::npos; at = s.find(w, at + w.size())) {
        const size_t from = at > 24 ? at - 24 : 0;
        std::string_view before = std::string_view(s).substr(from, at - from);
        if (size_t cut = before.find_last_of(",:"); cut != std::string_view::npos) before.remove_prefix(cut + 1);
        if (std::ranges::none_of(kNegazioni, [&](std::string_view n) { return text::Contains(before, n); })) return false;
      }
  return true;
}

// The diseases whose outcome the decree grades in its place: a leg lost to an obliterating
// arteriopathy and its gangrene is graded as the amputation, a spine broken by osteoporosis as
// its fractures. Listed beside the outcome, the cause would count the same damage again.
bool isArteriopatiaDegliArti(std::string_view nome) {
  return nome == "arteriopatia" || nome == "arteriopatia_periferica" || nome == "arteriopatia_periferica_aop";
}

bool isAmputazioneDArto(const ProfiloCondizione& c) { return c.Nome.starts_with("amputazion"); }

bool isFratturaDaFragilita(std::string_view nome) {
  return nome == "frattura_vertebrale" || nome == "crollo_vertebrale" || nome == "frattura_femore" ||
         nome == "frattura_pertrocanterica_femore" || nome == "esiti_frattura";
}

// Whether the arteriopathy is the one that took the leg: written for the amputated side, or for no
// side at all with no walking limit of its own (a claudication is the other leg's). A disease of
// the other leg, or of both, still takes away what that leg can do, and stays an item.
bool arteriopatiaDellArtoPerso(const ProfiloCondizione& arteriopatia, const ProfiloCondizione& amputazione) {
  const std::string& lato = arteriopatia.Modifiers.Lato;
  if (!lato.empty()) return lato != "bilat" && lato == amputazione.Modifiers.Lato;
  return std::ranges::none_of(frasiDellaCondizione(arteriopatia),
                              [](const std::string& s) { return text::Contains(s, "claudicat"); });
}

// Whether the reports tie the fracture to the bone's fragility: the fracture's sentence calls it
// one of fragility or osteoporotic, or the osteoporosis' own sentence says what it broke. A
// fracture of a fall on a sound bone, or a collapse of another cause, is not osteoporosis'.
bool fratturaDellOsteoporosi(const ProfiloCondizione& frattura, const ProfiloCondizione& osteoporosi) {
  const std::string label = text::ToLower(frattura.Label);
  if (text::Contains(label, "fragilit") || text::Contains(label, "osteopor")) return true;
  if (std::ranges::any_of(frasiDellaCondizione(frattura), [](const std::string& s) {
        return text::Contains(s, "fragilit") || text::Contains(s, "osteopor");
      }))
    return true;
  return std::ranges::any_of(frasiDellaCondizione(osteoporosi), [](const std::string& s) {
    return (text::Contains(s, "complicat") || text::Contains(s, "con frattur") || text::Contains(s, "con croll")) &&
           (text::Contains(s, "frattur") || text::Contains(s, "croll"));
  });
}

// A pulmonary hypertension its own sentence writes as the left heart's («post-capillare»,
// «secondaria a scompenso cardiaco sinistro», «… alla valvulopatia mitralica»): the pressure the
// failing left heart sends back into the lungs, part of that heart's haemodynamic damage.
bool ipertensionePolmonareDelCuoreSinistro(const ProfiloCondizione& c) {
  if (c.Nome != "ipertensione_polmonare") return false;
  static const RE2 kSinistro(
      R"re(post-?\s*capillare|\bgruppo\s+(?:2|ii)\b|secondari[ao]\s+(?:a|ad|al|alla|allo|all')\s*[^,]{0,40}?)re"
      R"re((?:sinistr|scompenso\s+cardiaco|insufficienza\s+cardiaca|mitral|aortic))re",
      RE2::Quiet);
  return std::ranges::any_of(frasiDellaCondizione(c), [](const std::string& s) {
    return !text::Contains(s, "destr") && RE2::PartialMatch(s, kSinistro);
  });
}

// A voice that grades the heart's failure by its NYHA class, with the coronary disease's
// (6441-6448).
bool voceDelloScompenso(std::string_view codDM) {
  static constexpr std::string_view kVoci[] = {"6441", "6442", "6443", "6444", "6445", "6446", "6447", "6448"};
  return std::ranges::find(kVoci, codDM) != std::end(kVoci);
}

}  // namespace

bool GradoOLimiteScritto(const ProfiloCondizione& c) {
  static const RE2 kGrado(R"re((?i)(?:^|[^a-z0-9])(?:g[2-4]|grado\s+(?:2|3|4|ii|iii|iv)|moderat[aoie]|sever[aoie]|grav[ei])(?:$|[^a-z0-9]))re",
                          RE2::Quiet);
  static constexpr std::string_view kLimite[] = {"difficolt", "deficit",  "bastone",   "bastoni", "deambulatore",
                                                 "carrozzina", "ipostenia", "paresi",  "steppage", "cadut",
                                                 "dipendent",  "ausili",    "zoppia",  "atassi"};
  for (const auto& s : frasiDellaCondizione(c)) {
    if (RE2::PartialMatch(s, kGrado)) return true;
    if (std::ranges::any_of(kLimite, [&](std::string_view w) { return text::Contains(s, w); })) return true;
  }
  return false;
}

int GradoNumericoScritto(const ProfiloCondizione& c) {
  static const RE2 kGrado(R"re((?:^|[^a-z0-9])(?:g|grado\s+)([1-4]|iv|i{1,3})(?:$|[^a-z0-9]))re", RE2::Quiet);
  // Only right after the condition's name, within its clause: a tumour's «G3» in the same
  // sentence is the tumour's grade.
  constexpr size_t kDopo = 60;
  const std::vector<std::string> spellings = grafieDellaCondizione(c);
  int found = 0;
  for (const auto& s : frasiDellaCondizione(c))
    for (const auto& k : spellings)
      for (size_t at = s.find(k); at != std::string::npos; at = s.find(k, at + k.size())) {
        std::string_view after = std::string_view(s).substr(at + k.size(), kDopo);
        if (size_t cut = after.find_first_of(",;:("); cut != std::string_view::npos) after = after.substr(0, cut);
        re2::StringPiece in(after.data(), after.size());
        std::string g;
        while (RE2::FindAndConsume(&in, kGrado, &g)) {
          const int n = g == "i" ? 1 : g == "ii" ? 2 : g == "iii" ? 3 : g == "iv" ? 4 : g[0] - '0';
          if (found != 0 && found != n) return 0;
          found = n;
        }
      }
  return found;
}

std::string GradoScrittoSottoIlGrave(const ProfiloCondizione& c) {
  // A grade word, or two joined as a range («lieve-moderata», «moderata/severa»). «Medio» is left
  // out: it names places too («terzo medio», «arteria cerebrale media»).
  static const RE2 kGrado(
      R"re((?:^|[^a-z])(liev[ei]|moderat[aoie]|sever[aoie]|grav[ei]|gravissim[aoie]|marcat[aoie])(?:\s*(?:-|–|/)\s*(moderat[aoie]|sever[aoie]|grav[ei]))?(?:$|[^a-z]))re",
      RE2::Quiet);
  static const RE2 kPrima(R"re((?:^|[^a-z])(liev[ei]|moderat[aoie]|sever[aoie]|grav[ei]|marcat[aoie])\s*$)re", RE2::Quiet);
  constexpr size_t kDopo = 90;  // how far after the name its grade is still written of it
  constexpr size_t kPrimaDi = 20;
  auto severo = [](std::string_view w) { return !w.starts_with("liev") && !w.starts_with("moderat"); };
  const std::vector<std::string> spellings = grafieDellaCondizione(c);
  std::string sotto;
  for (const auto& s : frasiDellaCondizione(c))
    for (const auto& k : spellings)
      for (size_t at = s.find(k); at != std::string::npos; at = s.find(k, at + k.size())) {
        std::string lo, hi;
        const std::string_view prima = std::string_view(s).substr(at > kPrimaDi ? at - kPrimaDi : 0, std::min(at, kPrimaDi));
        if (!RE2::PartialMatch(std::string_view(s).substr(at, k.size() + kDopo), kGrado, &lo, &hi) &&
            !RE2::PartialMatch(prima, kPrima, &lo))
          continue;
        // A severe grade written alone, in any sentence: the severe voice may stand.
        if (hi.empty() && severo(lo)) return "";
        if (sotto.empty()) sotto = hi.empty() ? lo : lo + "-" + hi;
      }
  return sotto;
}

std::string MotivoSenzaMenomazione(const ClinicalProfile& profile, const ProfiloCondizione& c) {
  if (isAnamnesiFamiliare(c)) return "anamnesi familiare: non e' una menomazione del paziente";
  if (isGuarita(c)) return "condizione guarita: nessuna menomazione in atto";
  if (isOncologicalCondName(c.Nome) && NeoplasiaConclusa(c, profile.Terapie))
    return "neoplasia in remissione o con trattamento concluso: non e' una neoplasia in atto";
  if (RadiationFindingWithoutDeficit(c))
    return "reperto di esiti di radioterapia senza deficit funzionale scritto: non e' una menomazione";
  if (IsGradeOneSideEffect(c)) return "effetto collaterale di grado 1: voce minore, non una menomazione";
  Time newestReport{};
  for (const auto& r : profile.Referti)
    if (!r.DataInaffidabile && r.Data > newestReport) newestReport = r.Data;
  if (auto why = acuteEpisodeOver(c, newestReport)) return *why + ": nessuna menomazione permanente";
  // An acute failure «su cronica» is a flare of the chronic failure the profile holds: the
  // lasting impairment is the chronic one's, graded in its own item.
  if (std::ranges::any_of(profile.Condizioni, [&](const ProfiloCondizione& o) {
        return &o != &c && std::ranges::find(chronicFailuresOf(c), std::string_view(o.Nome)) != chronicFailuresOf(c).end();
      }))
    return "riacutizzazione della forma cronica, graduata in essa: nessuna menomazione a se'";
  if (eAcutaNonInvalidante(c.Nome)) return "malattia acuta autolimitante: nessuna menomazione permanente";
  if (repertoMinoreSenzaDanno(c))
    return "reperto minore senza complicanze ne' limiti funzionali scritti: nessuna menomazione da graduare";
  if (scrittaLieveSenzaLimiti(c))
    return "scritta lieve e senza limiti funzionali nei referti: nessuna menomazione da graduare";
  return "";
}

Json ToJson(const CondEsclusaIT& c) {
  Json j = {{"nome", c.Nome}, {"label", c.Label}};
  PutIfNotEmpty(j, "icd9", c.ICD9);
  j["motivo"] = c.Motivo;
  return j;
}

Json ToJson(const InvaliditaStimaResult& r) {
  Json mix = Json::object();
  for (const auto& [k, v] : r.ConfidenceMix) mix[k] = v;
  Json j = {{"it_pct", r.ITPct},
            {"modello", r.Modello},
            {"minorazioni", listOrNull(r.Minorazioni)},
            {"sotto_soglia", listOrNull(r.SottoSoglia)},
            {"escluse", listOrNull(r.Escluse)},
            {"step", listOrNull(r.Step)},
            {"disclaimer", r.Disclaimer},
            {"confidence_band", r.ConfidenceBand},
            {"confidence_mix", mix},
            {"unvalidated_gravity_weight_pct", r.UnvalidatedGravityWeightPct}};
  PutIfNotEmpty(j, "unvalidated_gravity_conds_count", r.UnvalidatedGravityCondsCount);
  return j;
}

Confidenza computeConfidence(const std::vector<PesoFonte>& ammesse) {
  Confidenza c;
  for (auto s : {kSourceDMLookup, kSourceExplicit, kSourceFallbackGravity, kSourceConcurrent}) c.Mix[std::string(s)] = 0;
  if (ammesse.empty()) {
    c.Band = "n/d";
    return c;
  }
  std::map<std::string, long long> perFonte;
  long long totale = 0;
  for (const auto& a : ammesse) {
    perFonte[a.Source] += peso(a.Pct);
    totale += peso(a.Pct);
  }
  for (const auto& [fonte, w] : perFonte) c.Mix[fonte] = quota(w, totale);
  int solide = c.Mix[std::string(kSourceDMLookup)] + c.Mix[std::string(kSourceExplicit)];
  c.Band = solide >= 70 ? "alta" : solide < 40 ? "bassa" : "media";
  return c;
}

bool CamminoDellaMalattia(std::string_view disturbo, std::string_view malattia, std::string_view fonteMalattia) {
  if (disturbo != "disturbi_deambulazione" || disturbo == malattia) return false;
  if (fonteMalattia != kSourceDMLookup && fonteMalattia != kSourceExplicit) return false;
  const std::string apparato = BodySystemOf(malattia);
  return apparato == "muscoloscheletrico" || apparato == "neurologico";
}

bool PesaPiuDi(double pctA, int gravitaA, double pctB, int gravitaB) {
  pctA = std::max(pctA, 0.0);
  pctB = std::max(pctB, 0.0);
  if (pctA != pctB) return pctA > pctB;
  return gravitaA > gravitaB;
}

std::string StatoNellaStima(const InvaliditaStimaResult& stima, const ProfiloCondizione& cond) {
  auto same = [&](const auto& nome, const auto& label) { return nome == cond.Nome && label == cond.Label; };
  // An admitted item the threshold leaves out is not counted, whatever list holds it.
  if (std::ranges::any_of(stima.SottoSoglia, [&](const MinoraIP& m) { return same(m.CondNome, m.Label) && m.IPPct > 0; }))
    return "non contata: " + std::string(kMotivoSottoSoglia);
  if (std::ranges::any_of(stima.Minorazioni, [&](const MinoraIP& m) { return same(m.CondNome, m.Label); })) return "contata";
  for (const auto& e : stima.Escluse)
    if (same(e.Nome, e.Label)) return "esclusa: " + e.Motivo;
  return "esclusa";
}

double PctNellaStima(const InvaliditaStimaResult& stima, const ProfiloCondizione& cond, double pctDellaVoce) {
  auto m = std::ranges::find_if(stima.Minorazioni, [&](const MinoraIP& x) { return x.CondNome == cond.Nome && x.Label == cond.Label; });
  return m != stima.Minorazioni.end() ? m->IPPct : pctDellaVoce;
}

InvaliditaStimaResult BuildInvaliditaStima(const ClinicalProfile& profile) {
  InvaliditaStimaResult r;
  std::vector<PesoFonte> ammesse;
  long long pesoTotale = 0, pesoNonValidato = 0, pesoDaVerificare = 0;
  struct Ammessa {
    const ProfiloCondizione* c;
    InpsPctResult l;
    std::string apparato;
  };
  std::vector<Ammessa> candidate;
  for (const auto& c : profile.Condizioni) {
    if (c.CheckboxOnly) {
      r.Escluse.push_back({c.Nome, c.Label, c.CodiceICD9, "checkbox-only (non patologia clinica)"});
      continue;
    }
    if (std::string why = MotivoSenzaMenomazione(profile, c); !why.empty()) {
      r.Escluse.push_back({c.Nome, c.Label, c.CodiceICD9, std::move(why)});
      continue;
    }
    InpsPctResult l = LookupInpsPctWithProfile(profile, c);
    if (l.Source == kSourceUnknown || l.Source == kSourceNoDMEntry) {
      r.Escluse.push_back({c.Nome, c.Label, c.CodiceICD9, l.Motivo});
      continue;
    }
    std::string apparato = BodySystemOf(c.Nome);
    candidate.push_back({&c, std::move(l), apparato.empty() ? "altro" : apparato});
  }
  // One disease is one impairment: a condition that is a form, a part or, within one body system,
  // the consequence of another admitted condition (kidney disease secondary to diabetic
  // nephropathy, heart failure of a hypertensive heart, Alzheimer's disease beside "dementia")
  // would count the same damage twice. The higher percentage stays; at equal ones, the cause.
  std::vector<bool> sameDamage(candidate.size(), false);
  auto contaUnaVolta = [&](size_t drop, const std::string& motivo) {
    sameDamage[drop] = true;
    const ProfiloCondizione& d = *candidate[drop].c;
    r.Escluse.push_back({d.Nome, d.Label, d.CodiceICD9, motivo});
  };
  // A stroke is graded by the deficits it left: the event, its generic outcome and the carotid
  // stenosis that caused it are not counted again beside them. Without a deficit graded they
  // stay, and a carotid stenosis without a stroke is an impairment of its own.
  {
    std::string deficit;
    for (const auto& a : candidate)
      if (funzioneDelDeficit(a.c->Nome) > 0) deficit += (deficit.empty() ? "" : ", ") + a.c->Label;
    const bool ictus = std::ranges::any_of(profile.Condizioni, [](const ProfiloCondizione& c) { return isIctus(c.Nome); });
    if (!deficit.empty() && ictus)
      for (size_t i = 0; i < candidate.size(); ++i)
        if (isIctus(candidate[i].c->Nome) || candidate[i].c->Nome == "stenosi_carotidea")
          contaUnaVolta(i, "graduata dai deficit che ha lasciato (" + deficit + "): contata una volta");
    // A demyelinating or motor-neuron disease is graded the same way by the deficits it produces.
    // Beside a stroke, or a second such disease, a deficit may be either's: unsure, nothing is
    // merged.
    const auto malattie = std::ranges::count_if(candidate, [](const Ammessa& a) { return gradataDaiSuoiDeficit(a.c->Nome); });
    if (!deficit.empty() && !ictus && malattie == 1)
      for (size_t i = 0; i < candidate.size(); ++i)
        if (gradataDaiSuoiDeficit(candidate[i].c->Nome))
          contaUnaVolta(i, "graduata dai deficit che produce (" + deficit + "): contata una volta");
  }
  // A cause beside the outcome it produced is one impairment, graded by the outcome's voice: the
  // arteriopathy of the amputated leg inside the amputation, an osteoporosis graded as the one
  // «without fractures» inside the fragility fractures it caused. An osteoporosis with a grade of
  // its own (the voice of its fractures) and an arteriopathy of the other leg stay.
  for (size_t i = 0; i < candidate.size(); ++i) {
    if (sameDamage[i]) continue;
    const ProfiloCondizione& causa = *candidate[i].c;
    const bool arteriopatia = isArteriopatiaDegliArti(causa.Nome);
    const bool osteoporosi = causa.Nome == "osteoporosi" && (candidate[i].l.CodDM == "7112" ||
                                                             candidate[i].l.Source == kSourceFallbackGravity ||
                                                             candidate[i].l.Source == kSourceConcurrent);
    if (!arteriopatia && !osteoporosi) continue;
    for (size_t j = 0; j < candidate.size(); ++j) {
      if (i == j || sameDamage[j]) continue;
      const ProfiloCondizione& esito = *candidate[j].c;
      const bool contiene = arteriopatia ? isAmputazioneDArto(esito) && arteriopatiaDellArtoPerso(causa, esito)
                                         : isFratturaDaFragilita(esito.Nome) && fratturaDellOsteoporosi(esito, causa);
      if (!contiene) continue;
      contaUnaVolta(i, "causa di " + esito.Label + ", graduata nella sua voce: contata una volta");
      break;
    }
  }
  // A pulmonary hypertension of the left heart beside that heart's failure graded by its class
  // is the same haemodynamic damage: the class already weighs it.
  for (size_t i = 0; i < candidate.size(); ++i) {
    if (sameDamage[i] || !ipertensionePolmonareDelCuoreSinistro(*candidate[i].c)) continue;
    for (size_t j = 0; j < candidate.size(); ++j) {
      if (i == j || sameDamage[j] || !voceDelloScompenso(candidate[j].l.CodDM)) continue;
      contaUnaVolta(i, "parte del danno emodinamico di " + candidate[j].c->Label +
                           ", graduata nella sua voce: contata una volta");
      break;
    }
  }
  // A consequence the decree has no voice for (the anaemia or the secondary hyperparathyroidism
  // of a chronic kidney disease) is graded inside the voice of the disease that causes it, in
  // whatever body system it is filed. One with a voice of its own, graded by what the reports
  // write of it (an anaemia with transfusions), stays an impairment of its own.
  // A stroke or a deficit is graded by what it left, never inside the disease that caused it (a
  // cardioembolic stroke is not part of the atrial fibrillation's figure).
  for (size_t i = 0; i < candidate.size(); ++i) {
    if (sameDamage[i] || (candidate[i].l.Source != kSourceFallbackGravity && candidate[i].l.Source != kSourceConcurrent))
      continue;
    if (isIctus(candidate[i].c->Nome) || funzioneDelDeficit(candidate[i].c->Nome) > 0) continue;
    for (size_t j = 0; j < candidate.size(); ++j) {
      if (i == j || sameDamage[j] ||
          (candidate[j].l.Source != kSourceDMLookup && candidate[j].l.Source != kSourceExplicit))
        continue;
      const bool camminoDi = CamminoDellaMalattia(candidate[i].c->Nome, candidate[j].c->Nome, candidate[j].l.Source);
      const bool causata = camminoDi || std::ranges::any_of(subsumptionRules(), [&](const SubsumptionRule& rule) {
        return rule.Type == "causal" && rule.Parent == candidate[j].c->Nome && rule.Child == candidate[i].c->Nome;
      });
      if (!causata) continue;
      if (statoDiDipendenza(candidate[i].c->Nome) && !voceDellaPerditaDiAutonomia(*candidate[j].c, candidate[j].l)) continue;
      contaUnaVolta(i, "conseguenza di " + candidate[j].c->Label + ", graduata nella sua voce: contata una volta");
      break;
    }
  }
  for (size_t i = 0; i < candidate.size(); ++i)
    for (size_t j = 0; j < candidate.size(); ++j) {
      if (i == j || sameDamage[i] || sameDamage[j]) continue;
      if (deficitDiAltraFunzione(*candidate[i].c, *candidate[j].c)) continue;
      const bool sameSystem = candidate[i].apparato == candidate[j].apparato && candidate[i].apparato != "altro";
      const bool oneFunction = sameFunction(*candidate[i].c, *candidate[j].c);
      if (!oneFunction && !sameDisease(*candidate[i].c, *candidate[j].c, sameSystem) &&
          !voiceIncludes(candidate[j].l.CodDM, candidate[i].c->Nome))
        continue;
      size_t drop = candidate[i].l.Pct > candidate[j].l.Pct ? j : i;
      // At equal percentages the disease stays, not one of its parts (the bipolar disorder, not
      // its depressive episode; the primary tumour, not its metastasis).
      if (candidate[i].l.Pct == candidate[j].l.Pct && isPartOf(*candidate[j].c, *candidate[i].c)) drop = j;
      // A replaced joint is counted as its prosthesis, whatever percentage the arthrosis or the
      // fracture it replaced would have had.
      if (articolazioneSostituita(*candidate[i].c, *candidate[j].c)) drop = j;
      if (articolazioneSostituita(*candidate[j].c, *candidate[i].c)) drop = i;
      // A voice of the decree that grades a disease including the other one (the coronary voice by
      // NYHA class holds the past infarction) is the measure of both: the included condition's
      // gravity guess does not outweigh it.
      for (auto [whole, part] : {std::pair{i, j}, std::pair{j, i}})
        if (voiceIncludes(candidate[whole].l.CodDM, candidate[part].c->Nome) &&
            (candidate[whole].l.Source == kSourceDMLookup || candidate[whole].l.Source == kSourceExplicit) &&
            (candidate[part].l.Source == kSourceFallbackGravity || candidate[part].l.Source == kSourceConcurrent))
          drop = part;
      // Within one function the condition that measures it stays when the decree's table grades
      // it (a failure by its NYHA class, a low vision by its visus); otherwise the highest voice
      // stays, so a respiratory failure's low voice does not lower a GOLD 4 COPD.
      if (oneFunction) {
        const bool iFirst = funzioneDi(candidate[i].c->Nome)->second <= funzioneDi(candidate[j].c->Nome)->second;
        const InpsPctResult& grader = candidate[iFirst ? i : j].l;
        // The function's own measure: the failure's NYHA class and ejection fraction, the visus,
        // the kidney's stage.
        static constexpr std::string_view kMeasured[] = {"scompenso_cardiaco", "cecita_totale", "cecita", "ipovisione",
                                                         "irc"};
        const bool measured = std::ranges::find(kMeasured, candidate[iFirst ? i : j].c->Nome) != std::end(kMeasured);
        const InpsPctResult& other = candidate[iFirst ? j : i].l;
        // A kidney disease the decree grades with a voice of its own (the bilateral polycystic
        // kidney) weighs against the stage by its percentage; one the table has no voice for is
        // graded by the stage of the failure it led to.
        const bool ownVoice = funzioneDi(candidate[i].c->Nome)->first == kGruppoRene &&
                              (other.Source == kSourceDMLookup || other.Source == kSourceExplicit);
        if (measured && !ownVoice && (grader.Source == kSourceDMLookup || grader.Source == kSourceExplicit))
          drop = iFirst ? j : i;
        else if (candidate[i].l.Pct == candidate[j].l.Pct) drop = iFirst ? j : i;
      }
      // A tumour and its metastases are one item rated as the tumour: the primary stays and takes
      // the higher percentage of the two, the spread being the stage the tumour has reached.
      for (auto [part, whole] : {std::pair{i, j}, std::pair{j, i}})
        if (isMetastasis(*candidate[part].c) && isPartOf(*candidate[part].c, *candidate[whole].c)) {
          drop = part;
          InpsPctResult& primary = candidate[whole].l;
          if (candidate[part].l.Pct > primary.Pct) {
            primary.Pct = candidate[part].l.Pct;
            primary.Motivo += "; con " + candidate[part].c->Label;
          }
          break;
        }
      size_t keep = drop == i ? j : i;
      sameDamage[drop] = true;
      const ProfiloCondizione& d = *candidate[drop].c;
      r.Escluse.push_back({d.Nome, d.Label, d.CodiceICD9,
                           "stessa menomazione di " + candidate[keep].c->Label + ": contata una volta"});
    }
  for (size_t i = 0; i < candidate.size(); ++i) {
    if (sameDamage[i]) continue;
    const ProfiloCondizione& c = *candidate[i].c;
    const InpsPctResult& l = candidate[i].l;
    const bool fallback = l.Source == kSourceFallbackGravity || l.Source == kSourceConcurrent;
    r.Minorazioni.push_back({c.Nome, c.Label, static_cast<double>(l.Pct), candidate[i].apparato, 0,
                             motivoAmmissione(l.Source), l.DaVerificare, fallback});
    ammesse.push_back({l.Source, l.Pct});
    pesoTotale += peso(l.Pct);
    if (l.DaVerificare) pesoDaVerificare += peso(l.Pct);
    if (conditionUnvalidatedGravity.contains(c.Nome)) {
      pesoNonValidato += peso(l.Pct);
      ++r.UnvalidatedGravityCondsCount;
    }
  }
  // The heaviest impairment leads the items, as it leads the certificate's diagnosi.
  {
    std::vector<std::pair<MinoraIP, int>> ordered;
    for (auto& m : r.Minorazioni) {
      auto c = std::ranges::find_if(profile.Condizioni, [&](const ProfiloCondizione& x) {
        return x.Nome == m.CondNome && x.Label == m.Label;
      });
      ordered.emplace_back(std::move(m), c == profile.Condizioni.end() ? 0 : c->Gravity);
    }
    std::ranges::stable_sort(ordered, [](const auto& a, const auto& b) {
      return PesaPiuDi(a.first.IPPct, a.second, b.first.IPPct, b.second);
    });
    r.Minorazioni.clear();
    for (auto& [m, g] : ordered) r.Minorazioni.push_back(std::move(m));
  }
  SimulazioneIT sim = CalcolaInvaliditaSimulata(r.Minorazioni);
  r.ITPct = sim.ITPct;
  r.Modello = sim.Modello;
  r.SottoSoglia = std::move(sim.SottoSoglia);
  r.Step = std::move(sim.Step);
  Confidenza conf = computeConfidence(ammesse);
  r.ConfidenceBand = conf.Band;
  r.ConfidenceMix = std::move(conf.Mix);
  r.UnvalidatedGravityWeightPct = pesoTotale > 0 ? quota(pesoNonValidato, pesoTotale) : 0;
  // Weight resting on gravities nobody has checked, or on voices of the table still to verify on
  // the decree, cannot be called reliable.
  const int quotaDaVerificare = pesoTotale > 0 ? quota(pesoDaVerificare, pesoTotale) : 0;
  if (r.ConfidenceBand == "alta" && (r.UnvalidatedGravityWeightPct > 10 || quotaDaVerificare > 10))
    r.ConfidenceBand = "media";
  if (r.ITPct == 0) r.ConfidenceBand = "n/d";
  return r;
}

}  // namespace breluna::engine
