#include "engine/scores/scores.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <string_view>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/model/filtered_conds.h"
#include "engine/scores/scale_consistency.h"
#include "engine/tagging/lab_values.h"

namespace breluna::engine {
namespace {

using Group = std::initializer_list<std::string_view>;

constexpr double kAbove = std::numeric_limits<double>::infinity();

// A number as the reports write it: no trailing zeros («36.8», «92», «1.45»).
std::string trimmedNumber(double v) {
  std::string out = Sprintf("%.2f", v);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// The inputs of one call, with the two ways every step reads them.
struct Patient {
  const std::map<std::string, ProfiloValore>& labs;
  const std::map<std::string, bool>& conds;
  const std::optional<LifestyleProfile>& lifestyle;
  int eta;
  const std::string& sesso;
  FarmaciEmorragici farmaci;

  bool has(std::string_view nome) const {
    auto it = conds.find(std::string(nome));
    return it != conds.end() && it->second;
  }
  bool any(Group group) const {
    for (std::string_view n : group)
      if (has(n)) return true;
    return false;
  }
  // A value counts only when it reads as a number above 0: missing, unreadable, 0 and negative
  // values are all absent.
  std::optional<double> value(const std::string& nome) const {
    auto it = labs.find(nome);
    if (it == labs.end()) return std::nullopt;
    double v = parseLabFloat(it->second.Valore);
    if (!(v > 0)) return std::nullopt;
    return v;
  }
};

// One band of a score: values up to `limit` (below it when `strict`) fall in it; the last band
// of a table has the limit kAbove.
struct Band {
  double limit;
  const char* stadio;
  const char* meaning;
  bool strict = false;
};

const Band& bandOf(double v, std::span<const Band> bands) {
  for (const Band& b : bands)
    if (b.strict ? v < b.limit : v <= b.limit) return b;
  return bands.back();
}

// A new record for each score: nothing carries over from one score to the next.
ScoreClinico record(const char* nome, const char* origine, double valore, std::string stadio, std::string descrizione,
                    std::vector<std::string> fattori = {}) {
  ScoreClinico s;
  s.Nome = nome;
  s.Valore = valore;
  s.Stadio = std::move(stadio);
  s.Descrizione = std::move(descrizione);
  s.Fattori = std::move(fattori);
  s.Origine = origine;
  return s;
}

// The points of an additive score and its factors, in the order tested.
struct Tally {
  int total = 0;
  std::vector<std::string> fattori;
  void add(int points, std::string factor) {
    total += points;
    fattori.push_back(std::move(factor));
  }
};

// Two decimals, halves away from zero.
double round2(double v) { return std::round(v * 100) / 100; }

// A score read from fewer than `needed` of its parameters gives no band: what the missing ones
// would add can change the verdict. The record says so and names the parameters it had, which
// are its factors.
bool tooFew(const std::vector<std::string>& had, int needed) { return static_cast<int>(had.size()) < needed; }

ScoreClinico insufficient(const char* nome, const char* origine, const char* sigla, double partial, int of,
                          std::vector<std::string> had) {
  std::string list;
  for (const std::string& h : had) list += (list.empty() ? "" : ", ") + h;
  const int n = static_cast<int>(had.size());
  return record(nome, origine, partial, std::string(kStadioDatiInsufficienti),
                Sprintf("%s: dati insufficienti per una valutazione (%d/%d parametri: %s)", sigla, n, of, list.c_str()),
                std::move(had));
}

// --- CHA2DS2-VASc --------------------------------------------------------------------------

const Group kIpertensione = {"ipertensione", "cardiopatia_ipertensiva"};
// A complication named as diabetic is a diabetes on its own: the reports that write «nefropatia
// diabetica» need not repeat the diabetes beside it.
const Group kDiabete = {"diabete_tipo2",        "diabete_tipo1",          "diabete_secondario",
                        "nefropatia_diabetica", "polineuropatia_diabetica", "retinopatia_diabetica"};
// S2 is a stroke, a transient ischaemic attack or a systemic embolism the patient had: a chronic
// small-vessel encephalopathy seen at imaging is none of them.
const Group kIctusCha = {"ictus", "postumi_ictus", "attacco_ischemico_transitorio", "embolia_arteriosa"};
const Group kVasculopatia = {"arteriopatia",          "arteriopatia_periferica", "infarto_miocardico",
                             "cardiopatia_ischemica", "aneurisma_aortico",       "aterosclerosi_arti",
                             "stenosi_carotidea"};

constexpr Band kChaBands[] = {
    {0, "Basso", "Rischio tromboembolico basso, anticoagulazione non indicata"},
    {1, "Intermedio", "Rischio tromboembolico intermedio, considerare anticoagulazione"},
    {kAbove, "Alto", "Rischio tromboembolico elevato, anticoagulazione raccomandata"},
};

std::optional<ScoreClinico> chaDsVasc(const Patient& p) {
  if (!p.has("fibrillazione_atriale")) return std::nullopt;
  Tally t;
  if (p.has("scompenso_cardiaco")) t.add(1, "C=1 scompenso");
  if (p.any(kIpertensione)) t.add(1, "H=1 ipertensione");
  if (p.eta >= 75)
    t.add(2, Sprintf("A2=2 età %d≥75", p.eta));
  else if (p.eta >= 65)
    t.add(1, Sprintf("A=1 età %d (65-74)", p.eta));
  if (p.any(kDiabete)) t.add(1, "D=1 diabete");
  if (p.any(kIctusCha)) t.add(2, "S2=2 ictus/TIA");
  if (p.any(kVasculopatia)) t.add(1, "V=1 vasculopatia");
  const bool female = p.sesso == "F";
  if (female) t.add(1, "Sc=1 sesso femminile");
  // Female sex is a risk modifier, not a risk factor: a woman's band is read without her Sc
  // point, so that both sexes need the same risk factors for the same advice.
  const Band& band = bandOf(t.total - (female ? 1 : 0), kChaBands);
  const char* note =
      p.eta == 0 ? (p.sesso.empty() ? " (parziale: età/sesso non disponibili)" : " (parziale: età non disponibile)")
                 : (p.sesso.empty() ? " (parziale: sesso non disponibile)" : "");
  return record("CHA₂DS₂-VASc", "inferito_diagnosi", t.total, band.stadio,
                Sprintf("CHA₂DS₂-VASc %d/9%s: %s", t.total, note, band.meaning), std::move(t.fattori));
}

// --- HAS-BLED ------------------------------------------------------------------------------

constexpr Band kHasBledBands[] = {
    {1, "Basso", "Rischio emorragico basso"},
    {2, "Intermedio", "Rischio emorragico moderato, monitoraggio raccomandato"},
    {kAbove, "Alto", "Rischio emorragico elevato, cautela con anticoagulazione"},
};

std::optional<ScoreClinico> hasBled(const Patient& p) {
  if (!p.has("fibrillazione_atriale")) return std::nullopt;
  Tally t;
  // The item is uncontrolled pressure, a systolic above 160: a treated hypertension at target
  // scores nothing, and a hypertension without a reading cannot be called uncontrolled.
  if (auto pas = p.value("PA_sistolica"); pas && *pas > 160) t.add(1, Sprintf("H=1 PA %.0f mmHg >160", *pas));
  // Abnormal renal function is a dialysis or a creatinine of 2.26 mg/dl (200 µmol/l) or more: a
  // kidney disease with a lower creatinine scores nothing.
  if (p.has("dialisi"))
    t.add(1, "A=1 IRC (dialisi)");
  else if (auto creat = p.value("creatinina"); creat && (*creat > 30 ? *creat >= 200 : *creat >= 2.26))
    t.add(1, Sprintf("A=1 IRC (creatinina %s %s)", trimmedNumber(*creat).c_str(), *creat > 30 ? "µmol/l" : "mg/dl"));
  if (p.any({"cirrosi_epatica", "epatite_cronica", "encefalopatia_epatica"})) t.add(1, "A=1 epatopatia");
  if (p.any({"ictus", "postumi_ictus", "emorragia_cerebrale"})) t.add(1, "S=1 ictus");
  if (p.any({"anemia", "anemia_sideropenica", "anemia_emolitica", "anemia_aplastica"}))
    t.add(1, "B=1 sanguinamento/anemia");
  // A labile INR means something only under a vitamin-K antagonist; other patients' INR is not
  // a therapeutic range.
  if (auto inr = p.value("INR"); inr && p.farmaci.AntagonistaVitK && (*inr < 2 || *inr > 3))
    t.add(1, Sprintf("L=1 INR %.2f labile", *inr));
  if (p.eta > 65) t.add(1, Sprintf("E=1 eta' %d >65", p.eta));
  if (p.lifestyle && p.lifestyle->Alcol.Status == "attivo") t.add(1, "D=1 alcol attivo");
  if (p.farmaci.AntiaggreganteOFans) t.add(1, "D=1 antiaggreganti/FANS");
  const Band& band = bandOf(t.total, kHasBledBands);
  const char* note = p.eta == 0 ? " (parziale: età non disponibile)" : "";
  return record("HAS-BLED", "inferito_proxy", t.total, band.stadio,
                Sprintf("HAS-BLED %d/9%s: %s", t.total, note, band.meaning), std::move(t.fattori));
}

// --- Charlson comorbidity index ------------------------------------------------------------

// A group is present when one of its names is, and one of `alsoNeeded` too when that is given.
// Of two tiers of one disease only the higher counts: the milder tier names the label of the
// group that replaces it.
struct CharlsonGroup {
  const char* label;
  int points;
  Group names;
  Group alsoNeeded = {};
  std::string_view replacedBy = {};
};

constexpr std::string_view kDiabeteComplicato = "Diabete con complicanze";

const CharlsonGroup kCharlson[] = {
    {"IMA/cardiopatia ischemica", 1, {"infarto_miocardico", "cardiopatia_ischemica", "angina_pectoris"}},
    {"Scompenso cardiaco", 1, {"scompenso_cardiaco"}},
    {"Vasculopatia periferica",
     1,
     {"arteriopatia", "arteriopatia_periferica", "aterosclerosi_arti", "stenosi_carotidea", "aneurisma_aortico"}},
    {"Malattia cerebrovascolare", 1, {"ictus", "postumi_ictus", "encefalopatia_vascolare"}},
    // Dementia is a chronic deficit that costs autonomy: a mild cognitive impairment is not.
    {"Demenza", 1, {"demenza"}},
    {"Pneumopatia cronica",
     1,
     {"bpco", "asma", "insufficienza_respiratoria", "insufficienza_respiratoria_cronica", "enfisema_polmonare"}},
    {"Connettivopatie",
     1,
     {"artrite_reumatoide", "les", "sclerosi_sistemica", "sjogren", "polimiosite", "dermatomiosite",
      "spondilite_anchilosante", "artropatia_psoriasica"}},
    {"Ulcera peptica", 1, {"ulcera_peptica"}},
    // Mild liver disease is chronic hepatitis or a cirrhosis without portal hypertension; a fatty
    // liver on ultrasound is neither.
    {"Epatopatia lieve", 1, {"epatite_cronica"}, {}, "Epatopatia moderata-severa"},
    {"Diabete", 1, kDiabete, {}, kDiabeteComplicato},
    {"Emiplegia", 2, {"emiplegia", "paraplegia_tetraplegia"}},
    // A diabetic nephropathy is the organ damage of the diabetes below; the renal item is a
    // chronic kidney disease of its own.
    {"Nefropatia", 2, {"irc"}},
    {kDiabeteComplicato.data(),
     2,
     {"diabete_tipo2", "diabete_tipo1", "nefropatia_diabetica", "polineuropatia_diabetica", "retinopatia_diabetica"},
     {"nefropatia_diabetica", "retinopatia", "retinopatia_diabetica", "polineuropatia_diabetica", "polineuropatia"}},
    // Non-melanoma skin cancer is not a solid tumour of the index.
    {"Neoplasia solida",
     2,
     {"neoplasia_attiva", "neoplasia_incerta", "melanoma", "gist", "neoplasia_ovaio", "neoplasia_peritoneo"},
     {},
     "Metastasi"},
    {"Leucemia", 2, {"leucemia_linfatica", "leucemia_mieloide", "leucemia_acuta"}},
    {"Linfoma", 2, {"linfoma", "macroglobulinemia"}},
    {"Epatopatia moderata-severa", 3, {"cirrosi_epatica", "encefalopatia_epatica", "ipertensione_portale"}},
    {"Metastasi", 6, {"neoplasia_metastatica"}},
};

constexpr Band kCharlsonBands[] = {
    {2, "Basso", "Basso carico di comorbidita'"},
    {4, "Moderato", "Comorbidita' moderata, impatto su prognosi e autonomia"},
    {7, "Alto", "Elevato carico di comorbidita', riduzione significativa della sopravvivenza attesa"},
    {kAbove, "Molto alto", "Comorbidita' molto elevata, prognosi severa"},
};

std::optional<ScoreClinico> charlson(const Patient& p) {
  auto present = [&](const CharlsonGroup& g) {
    return p.any(g.names) && (g.alsoNeeded.size() == 0 || p.any(g.alsoNeeded));
  };
  auto replaced = [&](const CharlsonGroup& g) {
    if (g.replacedBy.empty()) return false;
    for (const CharlsonGroup& higher : kCharlson)
      if (higher.label == g.replacedBy) return present(higher);
    return false;
  };
  Tally t;
  for (const CharlsonGroup& g : kCharlson)
    if (present(g) && !replaced(g)) t.add(g.points, Sprintf("%s +%d", g.label, g.points));
  if (p.eta >= 80)
    t.add(4, Sprintf("Eta' %d (>=80) +4", p.eta));
  else if (p.eta >= 70)
    t.add(3, Sprintf("Eta' %d (70-79) +3", p.eta));
  else if (p.eta >= 60)
    t.add(2, Sprintf("Eta' %d (60-69) +2", p.eta));
  else if (p.eta >= 50)
    t.add(1, Sprintf("Eta' %d (50-59) +1", p.eta));
  if (t.total <= 0) return std::nullopt;
  const Band& band = bandOf(t.total, kCharlsonBands);
  return record("Charlson Comorbidity Index", "inferito_diagnosi", t.total, band.stadio,
                Sprintf("Charlson CCI %d: %s", t.total, band.meaning), std::move(t.fattori));
}

// --- FIB-4 and APRI ------------------------------------------------------------------------

const Group kEpatopatia = {"epatopatia_cronica", "cirrosi_epatica",  "epatite_c",   "epatite_b",
                           "epatite_cronica",    "steatosi_epatica", "nash",        "nafld",
                           "epatocarcinoma",     "fegato_grasso",    "abuso_alcol", "alcolismo"};

constexpr Band kFib4Bands[] = {
    {1.3, "F0-F1", "Fibrosi epatica assente o minima", true},
    {2.67, "Indeterminato", "Fibrosi epatica possibile, approfondimento consigliato"},
    {kAbove, "F3-F4", "Fibrosi epatica avanzata o cirrosi probabile"},
};

std::optional<ScoreClinico> fib4(const Patient& p) {
  if (!p.any(kEpatopatia)) return std::nullopt;
  auto ast = p.value("AST"), alt = p.value("ALT"), plt = p.value("piastrine");
  if (!ast || !alt || !plt) return std::nullopt;
  const bool proxy = p.eta == 0;
  const double eta = proxy ? 65 : p.eta;
  const double v = eta * *ast / (*plt * std::sqrt(*alt));
  const Band& band = bandOf(v, kFib4Bands);
  return record("FIB-4", proxy ? "inferito_proxy" : "calcolato_lab", round2(v), band.stadio,
                Sprintf("FIB-4 %.2f%s: %s", v, proxy ? " (età proxy 65aa)" : "", band.meaning));
}

constexpr Band kApriBands[] = {
    {0.5, "F0-F1", "Fibrosi significativa esclusa", true},
    {1.5, "Indeterminato", "Fibrosi possibile, indagine aggiuntiva raccomandata"},
    {kAbove, "F3-F4", "Fibrosi significativa o cirrosi probabile"},
};

std::optional<ScoreClinico> apri(const Patient& p) {
  if (!p.any(kEpatopatia)) return std::nullopt;
  auto ast = p.value("AST"), plt = p.value("piastrine");
  if (!ast || !plt) return std::nullopt;
  const double v = (*ast / 40) * 100 / *plt;  // 40 U/L: the upper limit of normal for AST
  const Band& band = bandOf(v, kApriBands);
  return record("APRI", "calcolato_lab", round2(v), band.stadio, Sprintf("APRI %.2f: %s", v, band.meaning));
}

// --- NEWS2 ---------------------------------------------------------------------------------

int news2HeartRate(double v) {
  if (v <= 40 || v > 130) return 3;
  if (v > 110) return 2;
  if (v <= 50 || v > 90) return 1;
  return 0;
}

int news2Systolic(double v) {
  if (v <= 90 || v > 219) return 3;
  if (v <= 100) return 2;
  if (v <= 110) return 1;
  return 0;
}

// Oxygen saturation on scale 1 (no hypercapnic target).
int news2Saturation(double v) {
  if (v <= 91) return 3;
  if (v <= 93) return 2;
  if (v <= 95) return 1;
  return 0;
}

int news2Respiration(double v) {
  if (v <= 8 || v >= 25) return 3;
  if (v >= 21) return 2;
  if (v <= 11) return 1;
  return 0;
}

int news2Temperature(double v) {
  if (v <= 35) return 3;
  if (v >= 39.1) return 2;
  if (v <= 36 || v > 38) return 1;
  return 0;
}

// Six parameters: respiration rate, saturation, systolic pressure, pulse, consciousness and
// temperature; consciousness is never read from the reports. The band needs four of them.
std::optional<ScoreClinico> news2(const Patient& p) {
  struct Param {
    const char* nome;
    const char* label;
    int (*points)(double);
  };
  static constexpr Param kParams[] = {{"frequenza_respiratoria", "FR", news2Respiration},
                                      {"saturazione_O2", "SpO2", news2Saturation},
                                      {"PA_sistolica", "PAS", news2Systolic},
                                      {"frequenza_cardiaca", "FC", news2HeartRate},
                                      {"temperatura", "TC", news2Temperature}};
  int total = 0;
  std::vector<std::string> had;
  bool red = false;  // a parameter scored 3 on its own
  for (const Param& param : kParams) {
    auto v = p.value(param.nome);
    if (!v) continue;
    int pts = param.points(*v);
    total += pts;
    red = red || pts == 3;
    had.push_back(Sprintf("%s %s", param.label, trimmedNumber(*v).c_str()));
  }
  if (had.size() < 2) return std::nullopt;
  if (tooFew(had, 4)) return insufficient("NEWS2", "inferito_proxy", "NEWS2", total, 6, std::move(had));
  const char* stadio;
  const char* meaning;
  if (total >= 7) {
    stadio = "Alto";
    meaning = "Rischio clinico alto, intervento immediato raccomandato";
  } else if (total >= 5) {
    stadio = "Medio";
    meaning = "Rischio clinico medio, valutazione medica urgente";
  } else if (red) {
    stadio = "Basso-Medio";
    meaning = "Rischio clinico basso-medio, sorveglianza ravvicinata";
  } else {
    stadio = "Basso";
    meaning = "Rischio clinico basso";
  }
  const int used = static_cast<int>(had.size());
  return record("NEWS2", "inferito_proxy", total, stadio,
                Sprintf("NEWS2 %d (parziale, %d/6 parametri): %s", total, used, meaning), std::move(had));
}

// --- Wells DVT -----------------------------------------------------------------------------

const Group kWellsItems[] = {
    {"neoplasia_attiva", "neoplasia_metastatica", "leucemia_linfatica", "leucemia_mieloide", "leucemia_acuta",
     "linfoma", "mieloma"},
    {"paraplegia_tetraplegia", "emiplegia", "allettamento"},
    {"complicanza_chirurgica", "protesi_articolare"},
    {"trombosi_venosa", "tromboflebite", "embolia_polmonare"},
};

// The published three-level reading: 0 or less low, 1 or 2 moderate, 3 or more high. Only the
// items that diagnoses can show are scored, so the total is at least 1 whenever there is one.
constexpr Band kWellsBands[] = {
    {2, "Intermedia", "Probabilita' clinica TVP intermedia, eco-Doppler raccomandato"},
    {kAbove, "Alta", "Probabilita' clinica TVP alta, anticoagulazione empirica e imaging urgente"},
};

std::optional<ScoreClinico> wellsDvt(const Patient& p) {
  // The score weighs a suspected thrombosis; without a positive D-dimer the reports give no
  // suspicion to weigh, and a total of the patient's diagnoses alone would be no Wells score.
  auto dd = p.value("D_dimero");
  if (!dd || *dd <= 500) return std::nullopt;
  int total = 0;
  for (Group item : kWellsItems)
    if (p.any(item)) ++total;
  if (total < 1) return std::nullopt;
  const std::string note = Sprintf(" (D-dimero %.0f ng/mL)", *dd);
  const Band& band = bandOf(total, kWellsBands);
  return record("Wells DVT", "inferito_diagnosi", total, band.stadio,
                Sprintf("Wells DVT %d%s: %s", total, note, band.meaning));
}

// --- SOFA ----------------------------------------------------------------------------------

// Points of a component that worsens as the value falls: 4 below the first limit, 3 below the
// second, and so on; 0 from the last limit up.
int pointsFalling(double v, const std::array<double, 4>& limits) {
  for (int i = 0; i < 4; ++i)
    if (v < limits[i]) return 4 - i;
  return 0;
}

// Points of a component that worsens as the value rises: 4 from the first limit up, 3 from the
// second, and so on; 0 below the last limit.
int pointsRising(double v, const std::array<double, 4>& limits) {
  for (int i = 0; i < 4; ++i)
    if (v >= limits[i]) return 4 - i;
  return 0;
}

constexpr Band kSofaBands[] = {
    {1, "Basso", "Disfunzione d'organo assente o minima"},
    {5, "Moderato", "Disfunzione d'organo moderata"},
    {9, "Alto", "Disfunzione d'organo significativa, mortalita' >20%"},
    {kAbove, "Critico", "Insufficienza multiorgano, mortalita' >50%"},
};

std::optional<ScoreClinico> sofa(const Patient& p) {
  int total = 0;
  std::vector<std::string> had;
  auto add = [&](int pts, std::string what) {
    total += pts;
    had.push_back(std::move(what));
  };
  auto pao2 = p.value("PaO2");
  if (pao2) add(pointsFalling(*pao2 / 0.21, {100, 200, 300, 400}), Sprintf("PaO2 %s", trimmedNumber(*pao2).c_str()));  // on room air
  if (auto plt = p.value("piastrine")) add(pointsFalling(*plt, {20, 50, 100, 150}), Sprintf("piastrine %s", trimmedNumber(*plt).c_str()));
  if (auto bili = p.value("bilirubina_totale")) add(pointsRising(*bili, {12, 6, 2, 1.2}), Sprintf("bilirubina %s", trimmedNumber(*bili).c_str()));
  auto pas = p.value("PA_sistolica"), pad = p.value("PA_diastolica");
  if (pas && pad)
    add((*pas + 2 * *pad) / 3 < 70 ? 1 : 0, Sprintf("PA %s/%s", trimmedNumber(*pas).c_str(), trimmedNumber(*pad).c_str()));
  if (auto creat = p.value("creatinina")) add(pointsRising(*creat, {5, 3.5, 2, 1.2}), Sprintf("creatinina %s", trimmedNumber(*creat).c_str()));
  if (had.size() < 3) return std::nullopt;
  // The score weighs an acute organ failure: without an arterial gas, as in an outpatient's
  // routine tests, the same blood counts and creatinine tell a chronic state, not a SOFA band.
  if (!pao2 || tooFew(had, 4)) return insufficient("SOFA (semplificato)", "inferito_proxy", "SOFA", total, 6, std::move(had));
  const Band& band = bandOf(total, kSofaBands);
  const int used = static_cast<int>(had.size());
  // Six organ systems of four points each; the central nervous system is never scored here.
  return record("SOFA (semplificato)", "inferito_proxy", total, band.stadio,
                Sprintf("SOFA %d/24 (parziale, %d/6 componenti): %s", total, used, band.meaning));
}

// --- CIRS ----------------------------------------------------------------------------------

enum Apparato {
  Cardiaco,
  Ipertensione,
  Vascolare,
  Respiratorio,
  OOGL,
  GISuperiore,
  GIInferiore,
  Epatico,
  Renale,
  Genitourinario,
  MuscoloScheletrico,
  Neurologico,
  EndocrinoMetabolico,
  Psichiatrico,
  kApparati
};

struct CirsRule {
  Apparato apparato;
  Group names;
  int severity;
  int severityLowEgfr = 0;  // when set: the severity with an eGFR below 30
};

const CirsRule kCirsRules[] = {
    {Cardiaco, {"scompenso_cardiaco"}, 3},
    {Cardiaco, {"cardiopatia_ischemica", "infarto_miocardico", "angina_pectoris"}, 3},
    {Cardiaco, {"fibrillazione_atriale"}, 2},
    {Cardiaco, {"valvulopatia", "sostituzione_valvolare"}, 2},
    {Cardiaco, {"portatore_pacemaker"}, 2},
    {Ipertensione, kIpertensione, 2},
    {Vascolare, {"arteriopatia_periferica", "stenosi_carotidea", "aneurisma_aortico"}, 3},
    {Vascolare, {"trombosi_venosa", "embolia_polmonare"}, 3},
    {Vascolare, {"aterosclerosi_arti"}, 2},
    {Respiratorio, {"insufficienza_respiratoria", "insufficienza_respiratoria_cronica"}, 4},
    {Respiratorio, {"bpco"}, 3},
    {Respiratorio, {"enfisema_polmonare"}, 3},
    {Respiratorio, {"asma"}, 2},
    {OOGL, {"ipoacusia", "sordita"}, 2},
    {OOGL, {"glaucoma", "cataratta", "maculopatia", "retinopatia"}, 2},
    {OOGL, {"sinusite_cronica"}, 1},
    {GISuperiore, {"ulcera_peptica"}, 2},
    {GISuperiore, {"disfagia"}, 2},
    {GIInferiore, {"colite_ulcerosa", "morbo_crohn", "morbo_di_crohn"}, 3},
    {GIInferiore, {"colon_irritabile"}, 1},
    {GIInferiore, {"ernia_inguinale"}, 1},
    {Epatico, {"cirrosi_epatica", "encefalopatia_epatica"}, 4},
    {Epatico, {"epatite_cronica"}, 2},
    {Epatico, {"steatosi_epatica"}, 1},
    {Renale, {"irc"}, 3, 4},
    {Renale, {"nefropatia_diabetica"}, 2},
    {Genitourinario, {"incontinenza_urinaria"}, 2},
    {Genitourinario, {"ipertrofia_prostatica"}, 1},
    {MuscoloScheletrico, {"artrite_reumatoide", "artropatia_psoriasica", "spondilite_anchilosante"}, 3},
    {MuscoloScheletrico, {"osteoporosi"}, 2},
    {MuscoloScheletrico, {"artrosi", "frattura_vertebrale", "frattura_femore"}, 2},
    {Neurologico, {"sla", "sclerosi_multipla"}, 4},
    {Neurologico, {"parkinson"}, 3},
    {Neurologico, {"ictus", "postumi_ictus"}, 3},
    {Neurologico, {"demenza", "deterioramento_cognitivo"}, 3},
    {Neurologico, {"epilessia"}, 2},
    {Neurologico, {"polineuropatia", "polineuropatia_diabetica"}, 2},
    {EndocrinoMetabolico, {"diabete_tipo1"}, 3},
    {EndocrinoMetabolico, {"diabete_tipo2"}, 2},
    {EndocrinoMetabolico, {"ipotiroidismo", "ipertiroidismo"}, 2},
    {EndocrinoMetabolico, {"obesita"}, 1},
    {Psichiatrico, {"disturbo_bipolare", "schizofrenia"}, 4},
    {Psichiatrico, {"depressione_maggiore"}, 3},
    {Psichiatrico, {"disturbo_ansia"}, 2},
};

constexpr Band kCirsBands[] = {
    {1, "Lieve", "Carico di malattia lieve", true},
    {1.5, "Moderato", "Carico di malattia moderato", true},
    {2, "Severo", "Carico di malattia elevato, impatto su autonomia", true},
    {kAbove, "Molto severo", "Carico di malattia molto elevato, fragilita' probabile"},
};

std::optional<ScoreClinico> cirs(const Patient& p) {
  std::array<int, kApparati> severity{};
  for (const CirsRule& r : kCirsRules) {
    if (!p.any(r.names)) continue;
    int sev = r.severity;
    if (r.severityLowEgfr)
      if (auto egfr = p.value("eGFR"); egfr && *egfr < 30) sev = r.severityLowEgfr;
    severity[r.apparato] = std::max(severity[r.apparato], sev);
  }
  int involved = 0, ci = 0, sum = 0;
  for (int a = 0; a < kApparati; ++a) {
    if (severity[a] >= 1) ++involved;
    // The psychiatric system is rated and counted among those involved but, as in the published
    // scale, left out of both indices.
    if (a == Psichiatrico) continue;
    sum += severity[a];
    if (severity[a] >= 3) ++ci;
  }
  if (involved < 2) return std::nullopt;
  const double si = sum / 13.0;
  const Band& band = bandOf(si, kCirsBands);
  return record("CIRS", "inferito_diagnosi", round2(si), band.stadio,
                Sprintf("CIRS SI=%.2f, CI=%d (%d/14 apparati coinvolti): %s", si, ci, involved, band.meaning));
}

// --- MNA-SF --------------------------------------------------------------------------------

const Group kDemenza = {"demenza", "deterioramento_cognitivo"};

constexpr Band kMnaBands[] = {
    {7, "Malnutrito", "Malnutrizione probabile, intervento nutrizionale urgente"},
    {11, "A rischio", "A rischio di malnutrizione, valutazione nutrizionale completa raccomandata"},
    {kAbove, "Normale", "Stato nutrizionale normale"},
};

std::optional<ScoreClinico> mnaSf(const Patient& p) {
  int total = 0;
  std::vector<std::string> had;
  // An item a finding decides scores its points and counts as documented; an item without a
  // finding scores the normal answer.
  auto item = [&](bool found, int points, int normal, std::string what) {
    total += found ? points : normal;
    if (found) had.push_back(std::move(what));
  };
  item(p.has("disfagia"), 0, 2, "disfagia");
  item(p.has("cachessia"), 0, 3, "calo ponderale");
  if (p.any({"allettamento", "paraplegia_tetraplegia"}))
    item(true, 0, 2, "allettamento");
  else
    item(p.has("disturbi_deambulazione"), 1, 2, "mobilita' ridotta");
  item(p.any({"neoplasia_attiva", "neoplasia_metastatica"}), 0, 2, "malattia in atto");
  // Severe dementia or depression both score 0 on the published form.
  item(p.any(kDemenza) || p.has("depressione_maggiore"), 0, 2, "problemi neuropsicologici");
  if (auto bmi = p.value("BMI"))
    item(true, *bmi < 19 ? 0 : *bmi < 21 ? 1 : *bmi < 23 ? 2 : 3, 3, Sprintf("BMI %.1f", *bmi));
  else
    item(false, 0, 3, "");
  if (had.size() < 2) return std::nullopt;
  // Items without a finding score as normal: with most of them unknown the total leans to
  // «normale» whatever the patient's state.
  if (tooFew(had, 4)) return insufficient("MNA-SF", "inferito_proxy", "MNA-SF", total, 6, std::move(had));
  const Band& band = bandOf(total, kMnaBands);
  return record("MNA-SF", "inferito_proxy", total, band.stadio,
                Sprintf("MNA-SF %d/14 (parziale): %s", total, band.meaning), std::move(had));
}

// --- Braden --------------------------------------------------------------------------------

constexpr Band kBradenBands[] = {
    {9, "Molto alto", "Rischio decubito molto alto — prevenzione intensiva"},
    {12, "Alto", "Rischio decubito alto — presidi antidecubito e riposizionamento"},
    {14, "Moderato", "Rischio decubito moderato — monitoraggio cute e nutrizione"},
    {18, "Basso", "Rischio decubito basso"},
    {kAbove, "Minimo", "Rischio decubito minimo"},
};

std::optional<ScoreClinico> braden(const Patient& p) {
  int total = 0, findings = 0;
  // The first rule of a subscale that holds gives its value and one documented finding.
  struct Rule {
    bool holds;
    int value;
  };
  auto subscale = [&](std::initializer_list<Rule> rules, int otherwise) {
    for (const Rule& r : rules)
      if (r.holds) {
        total += r.value;
        ++findings;
        return;
      }
    total += otherwise;
  };
  const bool para = p.has("paraplegia_tetraplegia"), dem = p.any(kDemenza);
  const bool letto = p.has("allettamento"), emi = p.has("emiplegia");
  // The scale is a bedside assessment of a patient confined to bed or chair: for anyone else the
  // reports give none of its inputs.
  if (!para && !letto && !emi) return std::nullopt;
  // Sensory perception: paraplegia and dementia each count as a finding, even together.
  total += para ? 1 : dem ? 2 : 4;
  findings += int(para) + int(dem);
  subscale({{p.has("incontinenza_urinaria"), 2}}, 4);
  subscale({{letto, 1}, {p.has("disturbi_deambulazione"), 3}}, 4);
  subscale({{para, 1}, {emi, 2}, {p.has("parkinson"), 3}}, 4);
  auto bmi = p.value("BMI");
  std::optional<double> alb;  // g/dL; read only without a BMI
  if (!bmi) alb = p.value("albumina");
  subscale({{p.has("cachessia"), 1},
            {bmi.has_value(), bmi ? (*bmi < 18.5 ? 2
                                     : *bmi < 20 ? 3
                                                 : 4)
                                  : 0},
            {alb.has_value(), alb ? (*alb < 2.5   ? 1
                                     : *alb < 3   ? 2
                                     : *alb < 3.5 ? 3
                                                  : 4)
                                  : 0}},
           4);
  subscale({{para || letto, 1}, {emi, 2}}, 3);
  if (findings < 2) return std::nullopt;
  const Band& band = bandOf(total, kBradenBands);
  return record("Braden", "inferito_diagnosi", total, band.stadio,
                Sprintf("Braden %d/23 (parziale): %s", total, band.meaning));
}

// --- Recorded scales -----------------------------------------------------------------------

struct Scale {
  const char* key;
  const char* lab;
  const char* nome;
  const char* format;  // with the value and the meaning
  std::span<const Band> bands;
};

constexpr Band kBarthelBands[] = {
    {20, "Totale dipendenza", "Totalmente dipendente nelle ADL — necessita' assistenza continua"},
    {40, "Grave dipendenza", "Grave dipendenza funzionale — assistenza in gran parte delle ADL"},
    {60, "Moderata dipendenza", "Moderata dipendenza — assistenza in alcune ADL"},
    {80, "Lieve dipendenza", "Lieve dipendenza — necessita' supervisione o aiuto minimo"},
    {95, "Quasi autonomo", "Quasi autonomo — minima assistenza in poche attivita'"},
    {kAbove, "Autonomo", "Autonomo nelle attivita' di base della vita quotidiana"},
};
constexpr Band kTinettiBands[] = {
    {18, "Alto rischio", "Alto rischio di caduta — intervento preventivo urgente"},
    {23, "Moderato rischio", "Moderato rischio di caduta — valutazione ambiente e ausili"},
    {kAbove, "Basso rischio", "Basso rischio di caduta"},
};
// The published cut-offs of the 15-item scale: 5-8 mild, 9-11 moderate, 12-15 severe.
constexpr Band kGdsBands[] = {
    {4, "Normale", "Assenza di sintomi depressivi significativi"},
    {8, "Depressione lieve", "Sintomi depressivi lievi — monitoraggio e supporto psicologico"},
    {11, "Depressione moderata", "Sintomi depressivi moderati — valutazione specialistica raccomandata"},
    {kAbove, "Depressione severa", "Sintomi depressivi severi — valutazione psichiatrica raccomandata"},
};
constexpr Band kIadlBands[] = {
    {2, "Grave dipendenza", "Grave dipendenza nelle attivita' strumentali — necessita' supporto completo"},
    {5, "Moderata dipendenza", "Moderata dipendenza — necessita' aiuto in molte attivita' strumentali"},
    {7, "Lieve dipendenza", "Lieve dipendenza — aiuto in poche attivita' strumentali"},
    {kAbove, "Autonomo", "Autonomo nelle attivita' strumentali della vita quotidiana"},
};

// The 17-item Hamilton scale: 0-7 normal, 8-13 mild, 14-18 moderate, 19-22 severe, 23 and
// above very severe.
constexpr Band kHamdBands[] = {
    {7, "Normale", "Assenza di depressione clinicamente significativa"},
    {13, "Depressione lieve", "Sintomi depressivi lievi"},
    {18, "Depressione moderata", "Sintomi depressivi moderati"},
    {22, "Depressione severa", "Sintomi depressivi severi"},
    {kAbove, "Depressione molto severa", "Sintomi depressivi molto severi"},
};
// The migraine disability grades: I 0-5, II 6-10, III 11-20, IV 21 and above.
constexpr Band kMidasBands[] = {
    {5, "Grado I", "Disabilita' da emicrania minima o assente"},
    {10, "Grado II", "Disabilita' da emicrania lieve"},
    {20, "Grado III", "Disabilita' da emicrania moderata"},
    {kAbove, "Grado IV", "Disabilita' da emicrania grave"},
};

constexpr Scale kScales[] = {
    {"Barthel", "barthel", "Barthel", "Barthel Index %.0f/100: %s", kBarthelBands},
    {"Tinetti", "tinetti", "Tinetti", "Tinetti %.0f/28: %s", kTinettiBands},
    {"GDS-15", "gds", "GDS-15", "GDS-15 %.0f/15: %s", kGdsBands},
    {"IADL", "iadl", "IADL", "IADL %.0f/8: %s", kIadlBands},
    {"HAM-D", "hamd", "HAM-D", "HAM-D %.0f: %s", kHamdBands},
    {"MIDAS", "midas", "MIDAS", "MIDAS %.0f: %s", kMidasBands},
};

std::optional<ScoreClinico> scale(const Patient& p, const Scale& sc) {
  auto v = p.value(sc.lab);
  if (!v) return std::nullopt;
  const Band& band = bandOf(*v, sc.bands);
  return record(sc.nome, "misurato", *v, band.stadio, Sprintf(sc.format, *v, band.meaning));
}

constexpr Band kBmiBands[] = {
    {18.5, "Sottopeso", "Sottopeso", true},
    {25, "Normopeso", "Peso nella norma", true},
    {30, "Sovrappeso", "Sovrappeso", true},
    {35, "Obesita' I", "Obesita' di I grado", true},
    {40, "Obesita' II", "Obesita' di II grado", true},
    {kAbove, "Obesita' III", "Obesita' di III grado (morbigena)"},
};

std::optional<ScoreClinico> bmi(const Patient& p) {
  auto v = p.value("BMI");  // never computed from weight and height
  if (!v) return std::nullopt;
  const Band& band = bandOf(*v, kBmiBands);
  std::vector<std::string> fattori = {Sprintf("BMI %.1f kg/m2", *v)};
  if (auto peso = p.value("peso")) fattori.push_back(Sprintf("Peso %.0f kg", *peso));
  if (auto altezza = p.value("altezza")) fattori.push_back(Sprintf("Altezza %.0f cm", *altezza));
  return record("BMI", "misurato", *v, band.stadio, Sprintf("BMI %.1f (%s): %s", *v, band.stadio, band.meaning),
                std::move(fattori));
}

constexpr const char* kRankinGrades[] = {
    "Nessun sintomo",
    "Nessuna disabilita' significativa",
    "Disabilita' lieve, autonomo nelle ADL",
    "Disabilita' moderata, assistenza parziale",
    "Disabilita' moderata-severa, non autonomo",
    "Disabilita' severa, allettato",
};

std::optional<ScoreClinico> rankin(const Patient& p) {
  auto v = p.value("rankin");
  if (!v || !p.any({"ictus", "postumi_ictus", "encefalopatia_vascolare", "emorragia_cerebrale"})) return std::nullopt;
  // Grade 6 (death) cannot describe a living patient: the whole part is held within 0 to 5.
  const int grade = static_cast<int>(std::min(std::trunc(*v), 5.0));
  return record("mRS", "misurato", *v, Sprintf("mRS %d", grade),
                Sprintf("Rankin modificata %d: %s", grade, kRankinGrades[grade]), {Sprintf("mRS %d/5", grade)});
}

}  // namespace

FarmaciEmorragici FarmaciEmorragiciDaTerapie(const std::vector<ProfiloTerapia>& terapie) {
  FarmaciEmorragici f;
  for (const ProfiloTerapia& t : terapie)
    for (const TherapyItem& d : t.Farmaci) {
      std::string atc = text::ToUpper(text::TrimSpace(d.ATCCode));
      if (text::HasPrefix(atc, "B01AA")) f.AntagonistaVitK = true;
      if (text::HasPrefix(atc, "B01AC") || text::HasPrefix(atc, "M01A")) f.AntiaggreganteOFans = true;
    }
  return f;
}

std::map<std::string, ScoreClinico> CalcolaScoreEstesi(const std::map<std::string, ProfiloValore>& labs,
                                                       const std::map<std::string, bool>& conds,
                                                       const std::optional<LifestyleProfile>& lifestyle, int eta,
                                                       const std::string& sesso, FarmaciEmorragici farmaci) {
  const Patient p{labs, conds, lifestyle, eta, sesso, farmaci};
  std::map<std::string, ScoreClinico> out;
  auto put = [&](const char* key, std::optional<ScoreClinico> s) {
    if (s) out[key] = std::move(*s);
  };
  put("CHA2DS2-VASc", chaDsVasc(p));
  put("HAS-BLED", hasBled(p));
  put("Charlson", charlson(p));
  put("FIB-4", fib4(p));
  put("APRI", apri(p));
  put("NEWS2", news2(p));
  put("Wells-DVT", wellsDvt(p));
  put("SOFA", sofa(p));
  put("CIRS", cirs(p));
  put("MNA-SF", mnaSf(p));
  put("Braden", braden(p));
  for (const Scale& sc : kScales) put(sc.key, scale(p, sc));
  put("BMI", bmi(p));
  put("Rankin", rankin(p));
  return out;
}

// A condition folded into another line of the list (a diabetes written inside its nephropathy's
// label, a hypertension inside the heart disease it caused) is still the patient's: the scores
// count it. Conditions removed as doubtful, denied, resolved or relatives' never count.
namespace {
bool subsumedIntoAnother(const FilteredCond& f) {
  return f.FilterName == kFilterAggregatorDedup.name || f.FilterName == kFilterEtiologyChainDedup.name ||
         f.FilterName == kFilterCollassoMultisede.name || f.FilterName == kFilterDedupGenitoreFiglio.name;
}
}  // namespace

void mergeScoreEstesi(ClinicalProfile& p, const std::map<std::string, ProfiloValore>& labs,
                      const std::set<std::string>& conditions) {
  std::map<std::string, bool> conds;
  for (const auto& n : conditions) conds[n] = true;
  for (const FilteredCond& f : p.FilteredConds)
    if (subsumedIntoAnother(f)) conds[f.Cond.Nome] = true;
  auto estesi = CalcolaScoreEstesi(labs, conds, p.Lifestyle, p.Eta, p.Sesso, FarmaciEmorragiciDaTerapie(p.Terapie));
  for (auto& [key, score] : estesi) p.ScoreClinici[key] = std::move(score);
}

void RecalcScoreEstesi(ClinicalProfile& p) {
  if (p.ScoreClinici.empty()) return;
  std::map<std::string, ProfiloValore> labs;
  for (const auto& v : p.ValoriLab) labs[v.Nome] = v;  // a later value of a name replaces an earlier one
  std::set<std::string> conditions;
  for (const auto& c : p.Condizioni) conditions.insert(c.Nome);
  mergeScoreEstesi(p, labs, conditions);
  EnforceScaleConsistency(p.ScoreClinici);
}

}  // namespace breluna::engine
