#include "engine/inps/quesiti.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <charconv>
#include <map>
#include <cmath>
#include <optional>
#include <string_view>

#include <re2/re2.h>

#include "common/text.h"
#include "engine/inps/grave_icd9_dm2007.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/profile/condition_codes.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/negation_guards.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

using Names = std::vector<std::string_view>;

// The first source of the first condition with this name that has any; nothing when that
// source is empty.
std::optional<std::string> firstSource(const std::vector<ProfiloCondizione>& conds, std::string_view nome) {
  for (const auto& c : conds) {
    if (c.Nome != nome || c.Sorgenti.empty()) continue;
    if (c.Sorgenti.front().empty()) return std::nullopt;
    return c.Sorgenti.front();
  }
  return std::nullopt;
}

// The first of the names, in list order, that has a first source: (name, source).
std::optional<std::pair<std::string_view, std::string>> firstSourceOf(const std::vector<ProfiloCondizione>& conds,
                                                                       const Names& nomi) {
  for (auto n : nomi)
    if (auto s = firstSource(conds, n)) return std::pair{n, *s};
  return std::nullopt;
}

// A code that only a tumour the reports call over carries: its code still names the cancer,
// but no cancer is in progress.
bool codeOfEndedTumour(const std::vector<ProfiloCondizione>& conds, std::string_view code,
                       const std::vector<ProfiloTerapia>& terapie) {
  bool ended = false;
  for (const auto& c : conds) {
    if (text::TrimSpace(c.CodiceICD9) != text::TrimSpace(code)) continue;
    if (!NeoplasiaConclusa(c, terapie)) return false;
    ended = true;
  }
  return ended;
}

// The number of a code's first three characters when all three are digits.
std::optional<int> threeDigits(std::string_view code) {
  if (code.size() < 3) return std::nullopt;
  int n = 0;
  for (char ch : code.substr(0, 3)) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  return n;
}

bool containsAny(std::string_view text, const Names& phrases) {
  for (auto p : phrases)
    if (text.find(p) != std::string_view::npos) return true;
  return false;
}

// A scale value: the number its text reads as (decimal comma as a point), or nothing.
std::optional<double> readNumber(std::string_view valore) {
  std::string s(text::TrimSpace(valore));
  for (char& ch : s)
    if (ch == ',') ch = '.';
  std::string_view v = s;
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  double d = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return d;
}

// A NYHA class written in Roman numerals ("III", "classe II-III" reads as the higher class).
std::optional<double> readNYHARoman(std::string_view valore) {
  std::string up = text::ToUpper(valore);
  if (up.find("IV") != std::string::npos) return 4;
  if (up.find("III") != std::string::npos) return 3;
  if (up.find("II") != std::string::npos) return 2;
  if (up.find("I") != std::string::npos) return 1;
  return std::nullopt;
}

// A number as it reads back exactly, without exponent: 3, 17.5.
std::string plainNumber(double v) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(v);
  return std::string(buf, end);
}

std::string replacePlaceholder(std::string_view msg, const std::string& number) {
  std::string out(msg);
  if (size_t p = out.find("%s"); p != std::string::npos) out.replace(p, 2, number);
  return out;
}

struct ScaleRule {
  std::string_view nome;
  bool (*grave)(double);
  std::string_view messaggio;
};

const std::vector<ScaleRule>& scaleGravita() {
  static const std::vector<ScaleRule> r = {
      {"ecog", [](double v) { return v >= 3; }, "ECOG %s ≥3: attività confinata letto/sedia (D.M. 2007 performance status)"},
      // The decree names class IV: a class III heart failure is not an item of it.
      {"nyha", [](double v) { return v >= 4; }, "NYHA %s (classe IV): sintomi cardiaci a riposo (D.M. 2007 voce 1)"},
      {"edss", [](double v) { return v >= 6; }, "EDSS %s ≥6: deambulazione assistita (D.M. 2007 voce 8 SM)"},
      {"mmse", [](double v) { return v < 18; }, "MMSE %s <18: decadimento cognitivo moderato-severo (D.M. 2007 voce 8/10)"},
      {"karnofsky", [](double v) { return v <= 40; }, "Karnofsky %s ≤40: disabilità severa, necessita assistenza"},
      {"kps", [](double v) { return v <= 40; }, "KPS %s ≤40: disabilità severa, necessita assistenza"},
      {"barthel", [](double v) { return v <= 40; }, "Barthel %s ≤40: non autosufficiente (D.M. 2007 voce 4/8)"},
      {"rankin", [](double v) { return v >= 4; }, "Rankin %s ≥4: disabilità severa post-ictus"},
  };
  return r;
}

// ---- fixed texts ----------------------------------------------------------------------------

// Conditions that are themselves at the stage a decree item names: a heart failure, a chronic kidney
// disease, a multiple sclerosis, a dementia or a Parkinson's disease is not, until a class, a
// dialysis or a functional scale says so (those are read from the values and the texts).
const Names kQ2Profilo = {"neoplasia_metastatica", "neoplasia_attiva", "sla", "supporto_respiratorio", "dialisi"};

// Phrases that name a decree item at its stage; the name of a disease alone is not one.
const std::vector<std::string> kQ2Keywords = {
    "NYHA IV", "NYHA classe IV", "ossigenoterapia domiciliare", "ossigenoterapia a lungo termine",
    "ventilazione meccanica", "ventilazione domiciliare", "tracheostomia", "trattamento dialitico", "in emodialisi",
    "in dialisi", "insufficienza renale terminale", "amputazione bilaterale", "tetraplegia", "paraplegia",
    "encefalopatia epatica", "atrofia muscolare progressiva", "sclerosi laterale amiotrofica", "epilessia refrattaria",
    "stato comiziale refrattario", "deficit neuropsichico grave", "cecità totale", "sordità profonda", "sordità totale",
    "stato vegetativo", "dipendenza totale"};

// Decree items whose codes name only the disease: the item is met at a class, a dialysis, an
// oxygen therapy, a bilateral loss or a grave deficit that the code does not carry (heart, lungs,
// kidney, limbs, liver, neurological and mental conditions). Their stage comes from the values,
// the profile and the texts.
bool itemNeedsStage(const std::string& lookup) {
  for (int voce : {1, 2, 3, 4, 6, 8, 10})
    if (lookup.find("voce " + std::to_string(voce) + ")") != std::string::npos) return true;
  return false;
}

// What a certificate text says of a patient who cannot be moved.
const Names kQ3Certificato = {"intrasportabil",
                              "non trasportabil",
                              "impossibilità di spostamento",
                              "impossibilita' di spostamento",
                              "rischio spostamento",
                              "stato vegetativo",
                              "stato di minima coscienza",
                              "ventilazione meccanica domiciliare",
                              "allettato",
                              "allettata",
                              "allettamento",
                              "costretto a letto",
                              "costretta a letto"};

const std::vector<std::string> kQ3Keywords = {"intrasportabil",
                                              "non trasportabil",
                                              "impossibilità di spostamento",
                                              "impossibilita' di spostamento",
                                              "rischio spostamento",
                                              "rischioso lo spostamento",
                                              "stato vegetativo",
                                              "stato di minima coscienza",
                                              "ventilazione meccanica domiciliare",
                                              "prevalentemente allettato",
                                              "prevalentemente allettata",
                                              "cronicamente allettato",
                                              "cronicamente allettata",
                                              "allettamento cronico",
                                              "costretto a letto",
                                              "costretta a letto",
                                              "allettato da ",
                                              "allettata da "};

// A report that says the patient walks, or refuses a stretcher, does not show a patient who
// cannot be moved.
const Names kQ3Smentite = {"rifiuta di stare in barella", "rifiuta trasporto in barella", "solitamente non allettata",
                           "solitamente non allettato",   "non allettato",                "non allettata",
                           "deambula autonomamente",      "deambula per i locali"};

struct ANFFASCode {
  std::string_view prefisso, label;
};
const std::vector<ANFFASCode> kQ4Codici = {{"317", "Disabilità intellettiva lieve"},
                                           {"318", "Disabilità intellettiva moderata/grave"},
                                           {"319", "Disabilità intellettiva NAS"},
                                           {"299", "Disturbi pervasivi dello sviluppo (autismo)"},
                                           {"758", "Sindrome di Down"}};

const std::vector<std::string> kQ4Keywords = {"disabilità intellettiva", "ritardo mentale", "neurosviluppo",
                                              "sindrome di down",        "trisomia 21",     "autismo",
                                              "spettro autistico",       "x fragile"};

// Legal references (the certificate's own articles), denials or family contexts, and a cause only
// supposed or still to be proven: near them "fatto illecito" or "colpa di terzi" is no claim
// against a third party.
const Names kQ5Annullanti = {
    "ipotizzat",         "ipotesi di",        "non dimostrat",   "da dimostrare",   "da escludere",
    "da verificare",     "da accertare",
    "ai sensi dell'art", "ai sensi dell’art", "art. 12",   "art.12",          "art. 6 decreto",
    "decreto legislativo 62", "d.lgs. 62",  "nega aggressione", "nega possibilit", "nega intrusione",
    "nega aggression",   "nega trauma",       "morto in incidente", "decesso per incidente", "del partner",
    "della partner",     "il partner",        "la partner",      "del marito",      "della moglie",
    "del figlio",        "della figlia",      "del padre",       "della madre",     "del fratello",
    "della sorella"};

const Names kQ5Keywords = {"fatto illecito di terzi",  "fatto illecito",           "responsabilità di terzi",
                           "responsabilità terzi",     "responsabilita di terzi",  "responsabilita terzi",
                           "colpa di terzi",           "colpa dei terzi",          "causato da fatto illecito",
                           "dipende da fatto illecito", "in conseguenza di fatto illecito"};
constexpr size_t kQ5Finestra = 150;  // bytes on each side of a keyword that may cancel it

void suggerisci(Quesito& q, std::string motivazione, std::string documento = "") {
  q.Suggerito = true;
  q.Motivazione = std::move(motivazione);
  q.DocumentoRiferimento = std::move(documento);
}

std::vector<std::string> phrasesOf(const Names& names) { return {names.begin(), names.end()}; }

// The report asserts the mention of the patient, now: a denied, a relative's, a past, a planned
// or an advised-against mention is none. A phrase that opens with its preposition («in
// dialisi») is judged at the word after it too, since the triggers end with theirs («non è in»,
// «in attesa di»).
bool assertedPresent(const RefertoAnnotato& r, const Menzione& m) {
  if (m.Stato != Asserzione::Presente) return false;
  static constexpr std::string_view kPreposizioni[] = {"in ", "a ", "di ", "da ", "con ", "per "};
  for (std::string_view p : kPreposizioni)
    if (m.Valore.starts_with(p) && m.Fine > m.Inizio + p.size())
      return MenzioniAlle(r, {{m.Inizio + p.size(), m.Fine}}, m.Tipo).front().Stato == Asserzione::Presente;
  return true;
}

// A report that asserts one of the lower-cased phrases of the patient, now.
// With currentOnly, a phrase its sentence places on an acute admission («al ricovero classe NYHA
// IV») is where the episode began, not the patient's state.
// So is a phrase the words right after it place there («NYHA IV all'ingresso», «(ingresso)»).
bool presentHit(const RefertoAnnotato& r, const std::vector<std::string>& lowerPhrases, bool currentOnly = false) {
  return std::ranges::any_of(Occorrenze(r, lowerPhrases), [&](const Menzione& m) {
    if (currentOnly && m.Inizio >= m.FraseInizio &&
        (admissionContext(m.Frase, m.Inizio - m.FraseInizio) || admissionAfter(m.Frase, m.Fine - m.FraseInizio)))
      return false;
    return assertedPresent(r, m);
  });
}

// One unnegated occurrence of a keyword in the lower-cased text.
bool unnegatedHit(const std::string& lower, std::string_view source, const std::vector<std::string>& keywords) {
  for (const auto& kw : keywords) {
    if (kw.empty()) continue;
    for (size_t p = lower.find(kw); p != std::string::npos; p = lower.find(kw, p + kw.size()))
      if (!hasNegationPrefix(lower, p, source)) return true;
  }
  return false;
}

}  // namespace

namespace {

// A tumour marker named in a report's words, and what follows it: undetectable, or climbing.
constexpr std::string_view kTumourMarkers[] = {"psa", "cea", "ca 125", "ca125", "ca 19-9", "ca19-9", "ca 15-3", "ca15-3",
                                                "tireoglobulina", "alfafetoproteina", "afp", "beta-hcg", "marcator"};
constexpr std::string_view kUndetectable[] = {"indosabil", "non dosabil", "non rilevabil", "non misurabil", "azzerat",
                                              "negativizzat", "< 0,0", "<0,0", "< 0.0", "<0.0"};
constexpr std::string_view kClimbing[] = {"risalit", "in aumento", "in crescita", "rialz", "incremento", "raddoppi",
                                          "progressione", "recidiva biochimica", "ripresa biochimica"};
// A course of treatment the words give as ended.
constexpr std::string_view kCourseEnded[] = {"conclus", "terminat", "ultimat", "completat", "portata a termine",
                                             "portato a termine"};
// Words that keep a course going in the same window.
constexpr std::string_view kCourseGoing[] = {"in corso", "prosegue", "in trattamento", "in terapia con", "in atto",
                                             "attualmente in", "tuttora", "cicli previsti", "da iniziare", "programmat"};
// How far after a marker's name its value or its trend stands.
constexpr size_t kMarkerReach = 40;

bool containsAny(std::string_view text, std::span<const std::string_view> words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool wholeWordAt(const std::string& lower, size_t at, size_t len) {
  auto letter = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; };
  return (at == 0 || !letter(lower[at - 1])) && (at + len >= lower.size() || !letter(lower[at + len]));
}

// A tumour written with no word of remission, whose reports give every course of treatment as
// ended and its marker undetectable («PSA non dosabile dal …»), is over as one in remission; a
// marker that climbs again, or a course still going, keeps it in progress.
bool treatedWithMarkerUndetectable(const ProfiloCondizione& c) {
  bool undetectable = false, ended = false;
  for (const auto& d : c.Derivazioni) {
    const std::string lower = text::ToLower(d.FraseVerbatim);
    if (containsAny(lower, kCourseGoing)) return false;
    ended |= containsAny(lower, kCourseEnded);
    for (std::string_view m : kTumourMarkers)
      for (size_t p = lower.find(m); p != std::string::npos; p = lower.find(m, p + m.size())) {
        if (!wholeWordAt(lower, p, m.size())) continue;
        const std::string_view after = std::string_view(lower).substr(p + m.size(), kMarkerReach);
        if (containsAny(after, kClimbing)) return false;
        undetectable |= containsAny(after, kUndetectable);
      }
  }
  return undetectable && ended;
}

}  // namespace

bool NeoplasiaConclusa(const ProfiloCondizione& c) {
  static constexpr std::string_view kOver[] = {"remission", "guarit", "libero da malattia", "libera da malattia",
                                               "senza evidenza di malattia", "nessuna evidenza di malattia"};
  // A partial remission is disease still there.
  auto over = [](const std::string& w) {
    return !text::Contains(w, "remissione parziale") &&
           std::ranges::any_of(kOver, [&](std::string_view k) { return text::Contains(w, k); });
  };
  const std::string label = text::ToLower(c.Label);
  if (label.starts_with("esiti di ") || over(label)) return true;
  for (const auto& q : c.Modifiers.Qualificatori)
    if (over(text::ToLower(q))) return true;
  if (over(text::ToLower(c.Modifiers.TempoQualitativo))) return true;
  // A tumour the reports write only as past («pregresso carcinoma …, operata») or as outcomes is
  // over, unless a word of its own says it is under way again (metastatic, relapsed, active).
  static constexpr std::string_view kUnderWay[] = {"attiv", "metasta", "recidiv", "progressi", "ripresa", "trattamento"};
  const bool past = text::ToLower(c.Modifiers.TempoQualitativo) == "pregresso" ||
                    std::ranges::any_of(c.Modifiers.Qualificatori, [](const std::string& q) { return text::ToLower(q) == "esiti"; });
  const bool underWay = std::ranges::any_of(kUnderWay, [&](std::string_view w) {
    return text::Contains(label, w) || std::ranges::any_of(c.Modifiers.Qualificatori, [&](const std::string& q) {
             return text::Contains(text::ToLower(q), w);
           });
  });
  return (past && !underWay) || (!underWay && treatedWithMarkerUndetectable(c));
}

namespace {

// The organs whose tumours an endocrine anticancer therapy is given for.
bool hormoneDependentTumour(const ProfiloCondizione& c) {
  static constexpr std::string_view kOrgans[] = {"mammell", "mammari", "prostat", "endometri", "utero", "uterin", "ovai", "ovari"};
  std::string said = text::ToLower(c.Nome + " " + c.Label);
  for (const auto& s : c.Modifiers.Sedi) said += " " + text::ToLower(s);
  return std::ranges::any_of(kOrgans, [&](std::string_view o) { return text::Contains(said, o); });
}

// An endocrine anticancer course the profile gives as taken now, written in a report that also
// names this tumour.
bool hormoneCourseGoingFor(const ProfiloCondizione& c, const std::vector<ProfiloTerapia>& terapie) {
  return std::ranges::any_of(terapie, [&](const ProfiloTerapia& t) {
    if (t.Nome != "ormonoterapia" && t.Classe != "ormonoterapia") return false;
    return std::ranges::any_of(t.Sorgenti, [&](const std::string& s) {
      return !s.empty() && std::ranges::find(c.Sorgenti, s) != c.Sorgenti.end();
    });
  });
}

}  // namespace

bool NeoplasiaConclusa(const ProfiloCondizione& c, const std::vector<ProfiloTerapia>& terapieInCorso) {
  if (!NeoplasiaConclusa(c)) return false;
  const std::string label = text::ToLower(c.Label);
  const bool historyOnly = c.Nome == "neoplasia_remissione" || label.starts_with("esiti di ") ||
                           label.starts_with("anamnesi personale di ");
  return historyOnly || !hormoneDependentTumour(c) || !hormoneCourseGoingFor(c, terapieInCorso);
}

bool NeoplasiaInRispostaCompleta(const ClinicalProfile& p, const ProfiloCondizione& c) {
  if (!isOncologicCondName(c.Nome) || c.Nome == "neoplasia_metastatica" || c.Sorgenti.empty()) return false;
  auto spreadIn = [](const ProfiloCondizione& o) {
    if (o.Nome == "neoplasia_metastatica" || text::Contains(o.Nome, "metasta") ||
        text::Contains(text::ToLower(o.Label), "metasta"))
      return true;
    return std::ranges::any_of(o.Modifiers.Qualificatori, [](const std::string& q) {
      const std::string l = text::ToLower(q);
      return text::Contains(l, "metasta") || text::Contains(l, "progressi");
    });
  };
  if (spreadIn(c) || std::ranges::any_of(p.Condizioni, [&](const ProfiloCondizione& o) {
        return !o.IsRejected() && !o.CheckboxOnly && spreadIn(o);
      }))
    return false;
  static const RE2 kComplete(
      R"(\brisposta\s+(?:biochimica\s+|metabolica\s+|radiologica\s+|clinica\s+|clinico-strumentale\s+|sierologica\s+)?complet[ae]\b)");
  static const RE2 kNotComplete(
      R"(\b(?:risposta\s+(?:biochimica\s+|metabolica\s+|radiologica\s+)?parziale|progressione\s+(?:di\s+|della\s+)?malattia|malattia\s+in\s+progressione|ripresa\s+(?:di\s+|della\s+)?malattia|recidiva\s+in\s+atto)\b)");
  // The newest report that names the tumour: a response written before it is no longer today's.
  Time newest{};
  for (const auto& r : p.Referti)
    if (std::ranges::find(c.Sorgenti, r.NomeFile) != c.Sorgenti.end() && r.Data > newest) newest = r.Data;
  bool complete = false;
  for (const auto& r : p.Referti) {
    if (r.Data < newest) continue;
    for (const Menzione& m : OccorrenzeRe(r, kNotComplete, "risposta"))
      if (m.Stato == Asserzione::Presente) return false;
    for (const Menzione& m : OccorrenzeRe(r, kComplete, "risposta"))
      complete = complete || m.Stato == Asserzione::Presente;
  }
  return complete;
}

Json ToJson(const Quesito& q) {
  Json j = {{"codice", q.Codice},
            {"titolo", q.Titolo},
            {"descrizione", q.Descrizione},
            {"suggerito", q.Suggerito},
            {"motivazione", q.Motivazione}};
  PutIfNotEmpty(j, "documento_riferimento", q.DocumentoRiferimento);
  j["attivo"] = q.Attivo;
  return j;
}

std::optional<std::string> searchKeywordsInReferti(const std::vector<std::string>& keywords, const QuesitiInput& in,
                                                   bool currentOnly) {
  std::vector<std::string> lower;
  lower.reserve(keywords.size());
  for (const auto& k : keywords) lower.push_back(text::ToLowerKeep(k));
  for (const auto& r : in.Referti)
    if (presentHit(r, lower, currentOnly)) return r.NomeFile;
  for (const std::string* t : {&in.Diagnosi, &in.Anamnesi})
    if (unnegatedHit(text::ToLowerKeep(*t), *t, lower)) return std::string();
  return std::nullopt;
}

std::string checkFunctionalScoreGravita(const std::vector<ProfiloValore>& valori) {
  // The current value of each scale: the newest, and of two of one date the later in the list. A
  // value of an acute episode's admission is where the episode began, not the patient's state.
  std::map<std::string, const ProfiloValore*> current;
  for (const auto& v : valori) {
    if (valoreDiIngressoAcuto(v)) continue;
    const ProfiloValore*& at = current[text::ToLower(text::TrimSpace(v.Nome))];
    if (!at || !(v.Data < at->Data)) at = &v;
  }
  for (const auto& v : valori) {
    std::string nome = text::ToLower(text::TrimSpace(v.Nome));
    if (current[nome] != &v) continue;
    for (const auto& s : scaleGravita()) {
      if (nome != s.nome) continue;
      std::optional<double> n = readNumber(v.Valore);
      if (!n && s.nome == "nyha") n = readNYHARoman(text::TrimSpace(v.Valore));
      if (n && s.grave(*n)) return replacePlaceholder(s.messaggio, plainNumber(*n));
    }
  }
  return "";
}

std::string checkExtremeBedridden(const std::vector<ProfiloValore>& valori) {
  for (const auto& v : valori) {
    std::string nome = text::ToLower(text::TrimSpace(v.Nome));
    if ((nome != "rankin" && nome != "barthel") || valoreDiIngressoAcuto(v)) continue;
    std::optional<double> n = readNumber(v.Valore);
    if (!n) continue;
    if (nome == "rankin" && *n >= 5)
      return "Rankin " + plainNumber(*n) + " ≥5: allettamento con incontinenza, assistenza costante (intrasportabilità)";
    if (nome == "barthel" && *n <= 10) return "Barthel " + plainNumber(*n) + " ≤10: totale dipendenza ADL (intrasportabilità)";
  }
  return "";
}

void checkQ1Neoplasia(Quesito& q, const QuesitiInput& in) {
  // A tumour the reports call in remission or healed is not in progress, whatever its name.
  std::vector<ProfiloCondizione> inProgress;
  for (const auto& c : in.Condizioni)
    if (!NeoplasiaConclusa(c, in.Terapie)) inProgress.push_back(c);
  // The primary tumour is the disease in progress; its metastases name it only when no primary is
  // in the profile.
  if (auto f = firstSourceOf(inProgress, {"neoplasia_attiva", "neoplasia_metastatica"})) {
    suggerisci(q, "Neoplasia rilevata nel profilo clinico (" + std::string(f->first) + ")", f->second);
    return;
  }
  // A tumour of the blood or of a named kind (a lymphoma relapsed after its remission, a myeloma)
  // is in progress by the same decision, whatever history entry of it the profile also keeps.
  for (const auto& c : inProgress)
    if (isOncologicCondName(c.Nome) && c.Nome != "neoplasia_remissione")
      if (auto s = firstSource(inProgress, c.Nome)) {
        suggerisci(q, "Neoplasia rilevata nel profilo clinico (" + c.Nome + ")", *s);
        return;
      }
  // A tumour the reports call in remission is not "in progress", whatever its code says.
  if (firstSource(in.Condizioni, "neoplasia_remissione")) return;
  for (const auto& code : in.Codici) {
    if (codeOfEndedTumour(in.Condizioni, code, in.Terapie)) continue;
    auto n = threeDigits(code);
    if (n && ((*n >= 140 && *n <= 172) || (*n >= 174 && *n <= 208))) {
      suggerisci(q, "Codice ICD-9 " + code + " indica neoplasia");
      return;
    }
  }
}

// The Hoehn and Yahr stage written on a Parkinson's disease («Hoehn-Yahr 4», «H&Y 4»), or none.
std::optional<double> hoehnYahr(const ProfiloCondizione& c) {
  const std::string st = text::ToLower(c.Modifiers.Stadio);
  size_t at = st.find("hoehn");
  if (at == std::string::npos) at = st.find("h&y");
  if (at == std::string::npos) return std::nullopt;
  while (at < st.size() && !(st[at] >= '0' && st[at] <= '9')) ++at;
  if (at == st.size()) return std::nullopt;
  return readNumber(st.substr(at, 1));
}

// A Parkinson's disease at Hoehn and Yahr 4 or 5 that the record shows falling (a fall among the
// condition's own words, «cadute ricorrenti», or a Tinetti balance test at high risk, 18 or
// less): the patient cannot walk safely without someone's help. Without the falls stage 4 alone
// still walks unaided.
std::string parkinsonWithFalls(const std::vector<ProfiloCondizione>& conds, const std::vector<ProfiloValore>& valori) {
  std::optional<double> stage;
  for (const auto& c : conds)
    if (c.Nome == "parkinson" || c.Nome == "morbo_parkinson")
      if (auto n = hoehnYahr(c); n && (!stage || *n > *stage)) stage = n;
  if (!stage || *stage < 4) return "";
  bool falls = std::ranges::any_of(conds, [](const ProfiloCondizione& c) {
    return std::ranges::any_of(c.Derivazioni, [](const Derivazione& d) { return text::Contains(text::ToLower(d.Keyword), "cadut"); });
  });
  for (const auto& v : valori)
    if (text::ToLower(text::TrimSpace(v.Nome)) == "tinetti")
      if (auto n = readNumber(v.Valore); n && *n <= 18) falls = true;
  if (!falls) return "";
  return "Malattia di Parkinson in stadio Hoehn-Yahr " + plainNumber(*stage) +
         " con cadute: deambulazione non sicura senza l'aiuto di un accompagnatore";
}

namespace {

// A dementia that leaves the patient dependent in every basic activity, as the functional status
// reads it: the daily activities all lost (ADL 0 or 1 of 6, dependent in five or six of them or in
// all), a patient confined to bed, or a continuous assistance needed now.
// A dementia still autonomous in them is no such stage.
std::string dementiaTotallyDependent(const std::vector<ProfiloCondizione>& conds, const std::vector<FunctionalFinding>& autonomia) {
  const auto dem = std::ranges::find_if(conds, [](const ProfiloCondizione& c) { return c.Nome == "demenza" || c.Nome == "alzheimer"; });
  if (dem == conds.end()) return "";
  for (const auto& f : autonomia) {
    bool dependent = f.Scale == "assistenza_continua" || f.Scale == "allettamento" ||
                     (f.Scale == "dipendenza" && (text::Contains(f.Text, "totale") || text::Contains(f.Text, " in 5 ") ||
                                                  text::Contains(f.Text, " in 6 ")));
    if (f.Scale == "ADL") {
      std::string_view t = f.Text;
      if (t.starts_with("ADL ")) t.remove_prefix(4);
      t = t.substr(0, t.find('/'));
      dependent = !t.empty() && t.size() <= 1 && t[0] >= '0' && t[0] <= '1';
    }
    if (dependent) return dem->Label + " con " + f.Text + ": non autosufficiente, dipendente in tutte le attivita' di base";
  }
  return "";
}

}  // namespace

namespace {

// The newest performance status (ECOG 0-1, or Karnofsky 70 or more) says the patient walks and
// cares for himself; false when none is written.
bool performanceStatusSelfCaring(const std::vector<ProfiloValore>& valori) {
  const ProfiloValore* ecog = nullptr;
  const ProfiloValore* karnofsky = nullptr;
  for (const auto& v : valori) {
    if (valoreDiIngressoAcuto(v)) continue;
    const std::string nome = text::ToLower(text::TrimSpace(v.Nome));
    const ProfiloValore** at = nome == "ecog" ? &ecog : (nome == "karnofsky" || nome == "kps") ? &karnofsky : nullptr;
    if (at && (!*at || !(v.Data < (*at)->Data))) *at = &v;
  }
  if (ecog) {
    const std::optional<double> n = readNumber(ecog->Valore);
    return n && *n <= 1;
  }
  const std::optional<double> k = karnofsky ? readNumber(karnofsky->Valore) : std::nullopt;
  return k && *k >= 70;
}

}  // namespace

namespace {

// The words that put a dialysis under the decree's kidney item: the item is a dialysis of a
// patient who cannot be transplanted.
const std::vector<std::string> kQ2Dialisi = {"trattamento dialitico", "in emodialisi", "in dialisi",
                                             "insufficienza renale terminale"};

// A report that writes the patient a transplant candidate now (on the active waiting list, fit
// for a kidney transplant): his dialysis is not the decree's, which asks for one he cannot leave
// by a transplant. A candidacy denied («non candidabile a trapianto»), a list left («sospeso dalla
// lista attiva») or a relative's is none.
bool candidatoAlTrapiantoScritto(const QuesitiInput& in) {
  static const std::vector<std::string> kCandidato = {
      "lista attiva",           "in lista per trapianto",     "in lista d'attesa per trapianto",
      "in lista di attesa per trapianto", "in lista trapianto", "in lista per il trapianto",
      "candidabile a trapianto", "candidabile al trapianto",  "candidato a trapianto",
      "candidata a trapianto",   "candidato al trapianto",    "candidata al trapianto",
      "idoneo al trapianto",     "idonea al trapianto",       "idoneo a trapianto",
      "idonea a trapianto"};
  static const RE2 kNegataPrima(R"re((?:^|\W)(?:non|ne|né|nè|mai|non\s+e'|non\s+è|non\s+più|non\s+piu'|dalla|dall'|della|dell')\s*$)re");
  for (const auto& r : in.Referti)
    for (const Menzione& m : Occorrenze(r, kCandidato)) {
      if (!assertedPresent(r, m) || m.Inizio < m.FraseInizio) continue;
      const size_t at = std::min(m.Inizio - m.FraseInizio, m.Frase.size());
      const std::string prima = text::ToLower(text::TrimSpace(std::string_view(m.Frase).substr(0, at)));
      if (RE2::PartialMatch(prima, kNegataPrima)) continue;
      return true;
    }
  return false;
}

}  // namespace

void checkQ2Gravita(Quesito& q, const QuesitiInput& in) {
  if (std::string m = checkFunctionalScoreGravita(in.ValoriLab); !m.empty()) return suggerisci(q, m);
  if (std::string m = parkinsonWithFalls(in.Condizioni, in.ValoriLab); !m.empty()) return suggerisci(q, m);
  if (std::string m = dementiaTotallyDependent(in.Condizioni, in.Autonomia); !m.empty()) return suggerisci(q, m);
  std::vector<ProfiloCondizione> current;
  for (const auto& c : in.Condizioni)
    if (!NeoplasiaConclusa(c, in.Terapie)) current.push_back(c);
  // A cancer is an item of the decree by the organs it has compromised: in a patient whose
  // performance status says he walks and cares for himself its presence alone is not one; its
  // metastases still are.
  const bool selfCaring = performanceStatusSelfCaring(in.ValoriLab);
  Names profilo = kQ2Profilo;
  if (selfCaring) std::erase(profilo, std::string_view("neoplasia_attiva"));
  const bool trapiantabile = candidatoAlTrapiantoScritto(in);
  if (trapiantabile) std::erase(profilo, std::string_view("dialisi"));
  if (auto f = firstSourceOf(current, profilo))
    return suggerisci(q, "Condizione di gravità D.M. 2/8/2007 rilevata nel profilo", f->second);
  for (const auto& code : in.Codici)
    if (auto t = LookupGraveDM2007(code); t && !itemNeedsStage(*t)) return suggerisci(q, *t + " (ICD-9 " + code + ")");
  // An item-5 impairment counts beside an item 2, 4 or 8 met at its stage: a ventilated or
  // oxygen-dependent patient, an ALS, a paraplegia or tetraplegia; a mere code of those diseases is
  // no such stage.
  const bool stagedCoPresence = std::ranges::any_of(current, [](const ProfiloCondizione& c) {
    return c.Nome == "supporto_respiratorio" || c.Nome == "sla" ||
           (c.Nome == "paraplegia_tetraplegia" && !NamesParesisOnly(c));
  });
  if (stagedCoPresence)
    for (const auto& code : in.Codici)
      if (auto t = LookupGraveDM2007Derivative(code, in.Condizioni)) return suggerisci(q, *t + " (ICD-9 " + code + ")");
  for (const auto& code : in.Codici) {
    if (codeOfEndedTumour(in.Condizioni, code, in.Terapie)) continue;
    auto n = threeDigits(code);
    if (selfCaring && n && !(*n >= 196 && *n <= 199)) continue;
    if (n && *n >= 140 && *n <= 239) return suggerisci(q, "Patologia oncologica (ICD-9 " + code + ") — D.M. 2007 voce 7");
  }
  // The heart failure's class is decided once, as the profile's current NYHA value (the discharge
  // class, never the admission one): a class written in the texts is not read again beside it.
  const bool nyhaDecided = std::ranges::any_of(in.ValoriLab, [](const ProfiloValore& v) {
    return text::ToLower(text::TrimSpace(v.Nome)) == "nyha" && !valoreDiIngressoAcuto(v);
  });
  std::vector<std::string> keywords;
  for (const auto& k : kQ2Keywords)
    if (!(nyhaDecided && text::Contains(text::ToLower(k), "nyha")) &&
        !(trapiantabile && std::ranges::find(kQ2Dialisi, k) != kQ2Dialisi.end()))
      keywords.push_back(k);
  if (auto hit = searchKeywordsInReferti(keywords, in, true))
    suggerisci(q, "Condizione di gravità D.M. 2/8/2007 rilevata nei testi clinici", *hit);
}

void checkQ3Intrasportabilita(Quesito& q, const QuesitiInput& in) {
  if (auto s = firstSource(in.Condizioni, "intrasportabilita"))
    return suggerisci(q, "Condizione di intrasportabilità rilevata nel profilo", *s);
  if (auto f = firstSourceOf(in.Condizioni, {"allettamento", "sindrome_da_immobilizzazione"}))
    return suggerisci(q, "Allettamento/immobilizzazione documentato nel profilo — verificare intrasportabilità", f->second);
  if (std::string m = checkExtremeBedridden(in.ValoriLab); !m.empty()) return suggerisci(q, m);
  if (!in.Anamnesi.empty() || !in.Diagnosi.empty()) {
    std::string cert = text::ToLowerKeep(in.Anamnesi + "\n" + in.Diagnosi);
    if (containsAny(cert, kQ3Certificato)) return suggerisci(q, "Condizione di intrasportabilità dichiarata nel certificato");
  }
  // The report named must itself show the patient bound to bed, not contradict it.
  // Any mention of walking contradicts, denied or not: «non deambula autonomamente» is read
  // the cautious way too.
  static const std::vector<std::string> smentite = phrasesOf(kQ3Smentite);
  // A state its sentence places before now («nel post-operatorio a lungo intrasportabile, ora
  // superata la fase critica», «in passato allettato») is no state of the patient today.
  static const RE2 kStatoPassato(
      R"re(\b(?:in passato|all'epoca|nel (?:periodo )?post-?operatorio|durante il (?:precedente )?ricovero|)re"
      R"re(precedentemente|in precedenza|non (?:e' |è )?pi[uù]|superat[oa]|risolt[oa]|regredit[oa]|migliorat[oa]|recuperat[oa]|)re"
      R"re(fino a \w+ (?:giorni|settimane|mesi|anni) fa|per alcune settimane|temporaneamente)\b)re");
  auto oraNonSpostabile = [&](const RefertoAnnotato& r, const Menzione& m) {
    return assertedPresent(r, m) && !RE2::PartialMatch(text::ToLower(m.Frase), kStatoPassato);
  };
  // The first report, not denying it, that writes one of the mentions `trova` finds as today's.
  auto suggerisciDa = [&](const auto& trova) {
    for (const auto& r : in.Referti) {
      if (!Occorrenze(r, smentite).empty()) continue;
      for (const Menzione& m : trova(r))
        if (oraNonSpostabile(r, m)) {
          suggerisci(q, "Condizione di intrasportabilità rilevata", r.NomeFile);
          return true;
        }
    }
    return false;
  };
  if (suggerisciDa([&](const RefertoAnnotato& r) { return Occorrenze(r, kQ3Keywords); })) return;
  // The same state in other words: a patient who cannot be moved or taken to the visit («non può
  // essere trasportata in sede di visita»), or whose journey the report says would put him at
  // risk («ogni spostamento comporterebbe grave rischio»). A risk of falling while walking is not
  // this one.
  static const RE2 kNonSpostabile(
      R"re(\bnon\s+(?:(?:e'|è|risulta)\s+)?(?:pu[oò]'?|potrebbe|potr[aà]|in grado di)\s+(?:essere\s+)?)re"
      R"re((?:trasportat|spostat)[oa]\b|)re"
      R"re(\b(?:spostament|trasport|trasferiment)[oi]\b[^.;\n]{0,40}?)re"
      R"re(\b(?:comporterebbe|comporta|comportano|esporrebbe|espone)\s+(?:un\s+|una\s+|grave\s+|gravi\s+|elevato\s+|serio\s+|alto\s+)*rischi[oi]?\b)re");
  if (kNonSpostabile.ok() && suggerisciDa([&](const RefertoAnnotato& r) { return OccorrenzeRe(r, kNonSpostabile); }))
    return;
  // A patient who leaves home only on a stretcher or in an ambulance («può lasciare il domicilio
  // solo trasportato in ambulanza», «ogni spostamento richiede il trasporto in barella»): the
  // restriction is what says he cannot be moved otherwise. An ambulance that brought him once to
  // the emergency room, with no such word, is a single journey and says nothing of the rest.
  // A journey of the admission itself («giunto in Pronto Soccorso solo in barella») is the acute
  // episode's, not the patient's state; a need denied by the word right before it («non
  // necessita di trasporto in ambulanza») is none.
  static const RE2 kSoloInBarella(
      R"re(\b(?:(?:solo|soltanto|esclusivamente|unicamente|se\s+non)(?:\s+[\w']+){0,3}?|)re"
      R"re((?:richiede|necessita|necessario|indispensabile)\s+(?:(?:il|di|del|un)\s+)?trasporto(?:\s+[\w']+){0,2}?))re"
      R"re(\s+(?:in|con|su|tramite|mediante)\s+(?:l'|la\s+|una\s+|un'|)(?:ambulanza|barella|lettiga)\b)re");
  static const RE2 kNegataPrima(R"re((?:^|\W)(?:non|senza|n[eé]|mai)$)re");
  if (!kSoloInBarella.ok() || !kNegataPrima.ok()) return;
  for (const auto& r : in.Referti) {
    if (!Occorrenze(r, smentite).empty()) continue;
    for (const Menzione& m : OccorrenzeRe(r, kSoloInBarella)) {
      if (m.Inizio < m.FraseInizio) continue;
      const size_t at = std::min(m.Inizio - m.FraseInizio, m.Frase.size());
      if (admissionContext(m.Frase, at) || admissionAfter(m.Frase, m.Fine - m.FraseInizio)) continue;
      const std::string prima = text::ToLower(text::TrimSpace(std::string_view(m.Frase).substr(0, at)));
      if (RE2::PartialMatch(prima, kNegataPrima)) continue;
      if (assertedPresent(r, m))
        return suggerisci(q, "Spostamenti possibili solo in ambulanza o in barella secondo i referti", r.NomeFile);
    }
  }
}

void checkQ4ANFFAS(Quesito& q, const QuesitiInput& in) {
  if (auto s = firstSource(in.Condizioni, "autismo")) return suggerisci(q, "Disturbo del neurosviluppo rilevato nel profilo", *s);
  for (const auto& code : in.Codici) {
    if (code.size() < 3) continue;
    for (const auto& a : kQ4Codici)
      if (std::string_view(code).substr(0, 3) == a.prefisso)
        return suggerisci(q, std::string(a.label) + " (ICD-9 " + code + ") di competenza ANFFAS");
  }
  if (auto hit = searchKeywordsInReferti(kQ4Keywords, in)) suggerisci(q, "Patologia di competenza ANFFAS rilevata nei testi", *hit);
}

namespace {

// An accident whose every mention the reports close, in its own sentence or the next, with its
// injury healed without outcome («… frattura del polso. Guarita senza esiti.»): nothing
// invalidating comes from it, so no third party's act is behind the impairments.
bool incidenteGuaritoSenzaEsiti(const std::vector<ProfiloCondizione>& conds) {
  static constexpr std::string_view kGuarito[] = {"senza esiti", "senza postumi", "restitutio ad integrum"};
  bool any = false;
  for (const auto& c : conds) {
    if (c.Nome != "fatto_illecito") continue;
    for (const auto& d : c.Derivazioni) {
      const std::string w = text::ToLower(d.FraseVerbatim);
      const std::string k = text::ToLower(text::TrimSpace(d.Keyword));
      const size_t at = k.empty() ? std::string::npos : w.find(k);
      if (at == std::string::npos) return false;
      // The keyword's sentence and the one after it.
      size_t end = w.find_first_of(".;\n", at + k.size());
      if (end != std::string::npos) end = w.find_first_of(".;\n", end + 1);
      const std::string_view tail = std::string_view(w).substr(at, end == std::string::npos ? end : end - at);
      if (std::ranges::none_of(kGuarito, [&](std::string_view g) { return tail.find(g) != std::string_view::npos; }))
        return false;
      any = true;
    }
  }
  return any;
}

// Who caused an accident, as the lower-cased words that tell it write it.
enum class AutoreIncidente { Terzi, PazienteStesso, NonScritto };

// A third party is written when another person or vehicle acts on the patient («urtato
// lateralmente da un furgone», «investita da», «aggredito», a rear-end collision suffered), when
// the words name one («terzi», «fatto illecito», «controparte», a hit-and-run driver), or when
// someone else answers for the place (a work or commuting accident, a hole of a public road, a
// dog's bite). The patient alone is written by a crash of one vehicle («perdeva il controllo»,
// «finiva fuori strada», «contro un albero», «senza altri veicoli coinvolti») or an accidental
// fall; a third party denied («nessun coinvolgimento di terzi») is the patient alone too. A road
// accident told with neither (a bare «incidente stradale») writes nobody: the question is then
// left to the physician rather than proposed.
AutoreIncidente autoreDellIncidente(std::string_view lower) {
  static const RE2 kAgente(
      R"re(\b(?:urtat|investit|travolt|tamponat|speronat|aggredit|percoss|spint|morsicat|malmenat|centrat)[oaie]\s+(?:[^\s.;,]+\s+){0,2}?da\b)re");
  static const RE2 kNessunTerzo(
      R"re(\b(?:senza|nessun[oa]?|non)\s+(?:[^\s.;,]+\s+){0,2}?(?:terz[io]\b|altr[ieao]\s+(?:veicol|mezz|person|aut|conducent)|coinvolgimento))re");
  static const RE2 kTerzi(
      R"re(\b(?:aggression\w*|aggredit\w*|percosse|lesioni personali|terzi|fatto illecito|controparte|pirata|)re"
      R"re(investimento|pedone investit\w*|tamponamento|infortunio (?:sul lavoro|in itinere|lavorativo)|incidente sul lavoro|)re"
      R"re(buca stradale|suolo pubblico|morso di (?:un )?cane|scontro (?:con|frontale|laterale)|collisione con|)re"
      R"re(non rispettava|non ha rispettato|passaggio col rosso|)re"
      R"re((?:veniva|venne|subiva|e' stat[oa]|è stat[oa]|rimast[oa])\s+(?:[^\s.;,]+\s+)?(?:tamponat|investit|urtat|travolt|speronat)\w*)\b)re");
  static const RE2 kDaSolo(
      R"re(\b(?:perdev[ao] il controllo|perso il controllo|perdita (?:di|del) controllo|fuori ?strada|uscit[oa] di strada|)re"
      R"re(fuoriuscit\w*|sbanda\w*|(?:incidente|sinistro)(?: stradale| automobilistico| motociclistico)? autonomo|)re"
      R"re(caduta accidentale|scivola\w*|inciampa\w*|malore alla guida|colpo di sonno|)re"
      R"re(contro (?:un |il |la |l'|un')?(?:albero|palo|muro|guard[- ]?rail|cordolo|marciapiede|spartitraffico))\b)re");
  const re2::StringPiece t(lower.data(), lower.size());
  if (RE2::PartialMatch(t, kAgente)) return AutoreIncidente::Terzi;
  if (RE2::PartialMatch(t, kNessunTerzo) || RE2::PartialMatch(t, kDaSolo)) return AutoreIncidente::PazienteStesso;
  if (RE2::PartialMatch(t, kTerzi)) return AutoreIncidente::Terzi;
  return AutoreIncidente::NonScritto;
}

// The accident the profile holds was caused by a third party in the words that tell it: the
// sentence of each mention and the one after it («Incidente stradale il 4/1. Veniva urtato da un
// furgone.»). One mention that writes a third party is enough; a condition whose mentions the
// profile does not keep is judged on its report's words.
bool terzoScrittoNellIncidente(const ProfiloCondizione& c, std::string_view testoDelReferto) {
  bool letta = false;
  for (const auto& d : c.Derivazioni) {
    const std::string w = text::ToLower(d.FraseVerbatim);
    const std::string k = text::ToLower(text::TrimSpace(d.Keyword));
    const size_t at = k.empty() ? std::string::npos : w.find(k);
    if (at == std::string::npos) continue;
    size_t from = w.find_last_of(".;\n", at);
    from = from == std::string::npos ? 0 : from + 1;
    size_t end = w.find_first_of(".;\n", at + k.size());
    if (end != std::string::npos) end = w.find_first_of(".;\n", end + 1);
    letta = true;
    if (autoreDellIncidente(std::string_view(w).substr(from, end == std::string::npos ? end : end - from)) ==
        AutoreIncidente::Terzi)
      return true;
  }
  return !letta && autoreDellIncidente(testoDelReferto) == AutoreIncidente::Terzi;
}

// Whether an impairment the certificate counts is the injury of the accident that a report (or,
// with `fonte` empty, the composed texts) tells: an invalidating condition of that report that is
// an injury (its code among the injuries and their late effects, 800-959) or that its words write
// as traumatic, or one of any report whose own sentence names the accident. The third party's act
// matters only for the impairments it caused: an accident that left nothing invalidating (a
// whiplash with days of prognosis, a fracture healed) beside a disease of its own is none.
// The condition's own sentence in a mention, lower-cased: where its keyword is written (and the
// sentence after it, when asked), not the whole window of the report around it, which may tell
// another story (a past crash beside an arthritis).
std::string fraseDellaCondizione(const ProfiloCondizione& c, const Derivazione& d, bool conLaSeguente) {
  std::string frase = text::ToLower(d.FraseVerbatim.empty() ? c.Contesto : d.FraseVerbatim);
  const std::string k = text::ToLower(text::TrimSpace(d.Keyword));
  const size_t at = k.empty() ? std::string::npos : frase.find(k);
  if (at == std::string::npos) return frase;
  const size_t stop = frase.find_last_of(".;\n", at);
  const size_t from = stop == std::string::npos ? 0 : stop + 1;
  size_t end = frase.find_first_of(".;\n", at + k.size());
  if (conLaSeguente && end != std::string::npos) end = frase.find_first_of(".;\n", end + 1);
  return frase.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool lesioneInvalidanteDellIncidente(const QuesitiInput& in, std::string_view fonte) {
  static const RE2 kTraumatica(
      R"re(traumat|\btrauma|frattur|lussazion|lesione midollare|amputa|ustion|incidente|infortunio)re", RE2::Quiet);
  static const RE2 kIncidente(
      R"re(\b(?:incidente|infortunio|sinistro stradale|investit[oa]|tamponat[oa]|aggredit[oa]|aggression[ei]|politrauma)re"
      R"re(|(?:urtat|travolt|speronat)[oa]\s+(?:[^\s.;,]+\s+){0,2}?da)\b)re",
      RE2::Quiet);
  static const RE2 kIncidenteVascolare(
      R"re(\bincident[ei]\s+(?:cerebro[- ]?vascolar[ei]|vascolar[ei]|ischemic[oi]|emorragic[oi]|cerebral[ei]|coronaric[oi]|cardi))re",
      RE2::Quiet);
  auto lesione = [](std::string_view code) {
    code = text::TrimSpace(code);
    if (code.size() < 3 || !text::IsAsciiDigit(code[0])) return false;
    const std::string_view head = code.substr(0, 3);
    return head >= "800" && head <= "959";
  };
  std::optional<ClinicalProfile> profilo;
  auto delPaziente = [&]() -> const ClinicalProfile& {
    if (!profilo) {
      profilo.emplace();
      profilo->Condizioni = in.Condizioni;
      profilo->Referti = in.Referti;
      profilo->ValoriLab = in.ValoriLab;
      profilo->Terapie = in.Terapie;
    }
    return *profilo;
  };
  auto invalidante = [&](const ProfiloCondizione& c) { return IsCondInvalidanteCertWithProfile(delPaziente(), c); };
  // The outcome an injury left for good with its limit written («Esiti di frattura … con
  // limitazione della flessione del ginocchio»): the decree grades it by the stiffness it left,
  // which the estimate does not weigh for an outcome of a fracture, so its written limit ties
  // an impairment to the accident. One healed or denied («senza limitazioni») is none.
  static const RE2 kLimite(
      R"re(((?:limitazion|rigidit|zoppia|anchilos|instabilit|deficit|ipostenia|accorciament)\w*))re", RE2::Quiet);
  static const RE2 kNegato(R"re((?:senza|non|nessun[ao]?|assenza di|privo di)\s+(?:\S+\s+)?$)re", RE2::Quiet);
  auto esitoConLimiteScritto = [&](const ProfiloCondizione& c) {
    if (!text::ToLower(c.Label).starts_with("esiti di ") || !MotivoSenzaMenomazione(delPaziente(), c).empty()) return false;
    for (const auto& d : c.Derivazioni) {
      const std::string frase = fraseDellaCondizione(c, d, true);
      re2::StringPiece resto(frase);
      re2::StringPiece limite;
      while (RE2::FindAndConsume(&resto, kLimite, &limite)) {
        const size_t at = static_cast<size_t>(limite.data() - frase.data());
        const size_t da = at > 25 ? at - 25 : 0;
        if (!RE2::PartialMatch(std::string_view(frase).substr(da, at - da), kNegato)) return true;
      }
    }
    return false;
  };
  for (const auto& c : in.Condizioni) {
    if (c.Nome == "fatto_illecito" || c.CheckboxOnly) continue;
    bool legata = false;
    for (const auto& d : c.Derivazioni) {
      std::string frase = fraseDellaCondizione(c, d, false);
      // A stroke is an «incidente» of the vessels, no accident.
      RE2::GlobalReplace(&frase, kIncidenteVascolare, "ictus");
      const bool delReferto = !fonte.empty() && d.File == fonte;
      if (RE2::PartialMatch(frase, kIncidente) ||
          (delReferto && (lesione(c.CodiceICD9) || RE2::PartialMatch(frase + " " + text::ToLower(c.Label), kTraumatica)))) {
        legata = true;
        break;
      }
    }
    if (!legata && !fonte.empty() && c.Derivazioni.empty() &&
        std::ranges::find(c.Sorgenti, std::string(fonte)) != c.Sorgenti.end() && lesione(c.CodiceICD9))
      legata = true;
    if (legata && (invalidante(c) || esitoConLimiteScritto(c))) return true;
  }
  return false;
}

}  // namespace

void checkQ5FattoIllecito(Quesito& q, const QuesitiInput& in) {
  if (auto s = firstSource(in.Condizioni, "fatto_illecito");
      s && !incidenteGuaritoSenzaEsiti(in.Condizioni) && lesioneInvalidanteDellIncidente(in, *s)) {
    std::string testo;
    for (const auto& r : in.Referti)
      if (r.NomeFile == *s) {
        testo = RigheDelReferto(r);
        break;
      }
    auto accident = std::ranges::find(in.Condizioni, std::string("fatto_illecito"), &ProfiloCondizione::Nome);
    if (!containsAny(testo, kQ5Annullanti) && terzoScrittoNellIncidente(*accident, text::ToLower(testo)))
      return suggerisci(q, "Possibile causa da fatto illecito di terzi rilevata nel profilo", *s);
  }
  // The first occurrence of each keyword is examined: no legal reference or relative near it.
  auto annullata = [](std::string_view lower, size_t p, size_t len) {
    size_t da = p > kQ5Finestra ? p - kQ5Finestra : 0;
    size_t a = std::min(lower.size(), p + len + kQ5Finestra);
    return containsAny(lower.substr(da, a - da), kQ5Annullanti);
  };
  auto esamina = [&](const std::string& t) {
    std::string lower = text::ToLowerKeep(t);
    for (auto kw : kQ5Keywords) {
      size_t p = lower.find(kw);
      if (p != std::string::npos && !annullata(lower, p, kw.size())) return true;
    }
    return false;
  };
  // In a report the record's first mention of each keyword, which counts only when the report
  // asserts it of the patient.
  static const std::vector<std::string> keywords = phrasesOf(kQ5Keywords);
  auto esaminaReferto = [&](const RefertoAnnotato& r) {
    const std::vector<Menzione> found = Occorrenze(r, keywords);
    if (found.empty()) return false;
    const std::string lower = RigheDelReferto(r);
    for (const auto& kw : keywords) {
      auto m = std::ranges::find(found, kw, &Menzione::Valore);
      if (m != found.end() && assertedPresent(r, *m) && !annullata(lower, m->Inizio, kw.size())) return true;
    }
    return false;
  };
  const std::string kMotivo = "Possibile causa da fatto illecito di terzi rilevata nell'anamnesi";
  if ((esamina(in.Anamnesi) || esamina(in.Diagnosi)) && lesioneInvalidanteDellIncidente(in, ""))
    return suggerisci(q, kMotivo);
  for (const auto& r : in.Referti)
    if (esaminaReferto(r) && lesioneInvalidanteDellIncidente(in, r.NomeFile)) return suggerisci(q, kMotivo, r.NomeFile);
}

// Where the patient lives, as a report writes it: a guest of a care home or a resident one
// («ospite di RSA», «vive presso una casa di riposo», «istituzionalizzata»), or one admitted or
// placed there for good («ricoverata in RSA in regime residenziale definitivo», «inserimento
// definitivo in RSA»). A home proposed, asked for or still to be weighed («valutare inserimento in
// RSA», «in attesa di posto in RSA») is no home yet, nor one left («ex ospite», «dimessa dalla
// RSA»): the sentence's words before the phrase say so. A stay for a while («in regime di
// sollievo», «temporaneo») is no home either, wherever the sentence says it; an admission
// («ricoverato in RSA») is one only when the sentence calls it lasting.
void checkQ6Residenza(Quesito& q, const QuesitiInput& in) {
  static const RE2 kOspite(
      R"re(\b(?:ospite|residente|domiciliat[oa]|vive|abita|inserit[oa]|accolt[oa]|istituzionalizzat[oa]|ricoverat[oa]|)re"
      R"re(inseriment[oi]\s+definitiv[oi])\s+)re"
      R"re((?:(?:stabilmente|stabile|permanente|permanentemente|definitivamente|attualmente|ora|da\s+\w+\s+anni|dal\s+\d{4})\s+)?)re"
      R"re((?:(?:in|presso|nella|alla|della|di)\s+)?)re"
      R"re((?:(?:la|una|un)\s+)?(?:rsa\b|r\.s\.a\.|residenza\s+sanitaria|casa\s+di\s+riposo|casa\s+protetta|struttura\s+residenziale))re"
      R"re(|\bistituzionalizzat[oa]\b)re");
  static const RE2 kNonAncora(
      R"re(\b(?:valut\w*|propost\w*|propone|richiest\w*|richiede|domanda|attesa|attend\w*|eventual\w*|possibil\w*|previst\w*|)re"
      R"re(programmat\w*|futur\w*|ex|precedentemente|passato|dimess\w*|rientrat\w*|indicazione|consiglia\w*)\b)re");
  static const RE2 kPerUnTempo(R"re(\b(?:sollievo|temporane\w*|transitori\w*|provvisori\w*)\b)re");
  static const RE2 kPerSempre(R"re(\b(?:definitiv\w*|stabilmente|permanent\w*|tempo\s+indeterminato)\b)re");
  if (!kOspite.ok() || !kNonAncora.ok() || !kPerUnTempo.ok() || !kPerSempre.ok()) return;
  for (const auto& r : in.Referti)
    for (const Menzione& m : OccorrenzeRe(r, kOspite)) {
      if (!assertedPresent(r, m)) continue;
      const size_t at = m.Inizio >= m.FraseInizio ? std::min(m.Inizio - m.FraseInizio, m.Frase.size()) : 0;
      const std::string frase = text::ToLower(m.Frase);
      if (RE2::PartialMatch(std::string_view(frase).substr(0, at), kNonAncora)) continue;
      if (RE2::PartialMatch(frase, kPerUnTempo)) continue;
      if (m.Valore.starts_with("ricoverat") && !RE2::PartialMatch(frase, kPerSempre)) continue;
      return suggerisci(q, "Paziente ospite di RSA/struttura residenziale secondo i referti", r.NomeFile);
    }
}

std::vector<Quesito> CheckQuesiti(const QuesitiInput& in) {
  std::vector<Quesito> q = {
      {"Q1", "Neoplasia in atto",
       "Il medico certifica patologia neoplastica in atto (L.80/2006 art. 6). Diritto a visita domiciliare e priorità."},
      {"Q2", "Gravità D.M. 2/8/2007",
       "Il medico certifica condizioni di gravità ai sensi del D.M. 2/8/2007 e art.25 co.6 D.L.90/2014."},
      {"Q3", "Intrasportabilità",
       "Il medico certifica che lo spostamento del paziente comporta rischio per l'integrità psico-fisica."},
      {"Q4", "Competenza ANFFAS",
       "La patologia rientra tra quelle di competenza ANFFAS (disabilità intellettive e disturbi del neurosviluppo)."},
      {"Q5", "Fatto illecito terzi",
       "Le menomazioni derivano da fatto illecito di terzi (art.41 L.183/2010). L'INPS può esercitare rivalsa."},
      {"Q6", "Domicilio/RSA", "Il paziente è domiciliato presso RSA/struttura o ha domicilio diverso dalla residenza."},
  };
  checkQ1Neoplasia(q[0], in);
  checkQ2Gravita(q[1], in);
  checkQ3Intrasportabilita(q[2], in);
  checkQ4ANFFAS(q[3], in);
  checkQ5FattoIllecito(q[4], in);
  if (in.InRSA)
    suggerisci(q[5], "Paziente presso RSA/struttura residenziale");
  else if (!in.Domicilio.empty())
    suggerisci(q[5], "Domicilio diverso dalla residenza");
  else
    checkQ6Residenza(q[5], in);
  return q;
}

}  // namespace breluna::engine
