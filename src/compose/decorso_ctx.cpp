#include "compose/decorso_ctx.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <set>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "compose/old_format.h"
#include "engine/profile/label_enrichment.h"
#include "engine/inps/quesiti.h"
#include "engine/inps/stadio_dai_referti.h"
#include "engine/knowledge/compose_config.h"
#include "engine/refine/forma_attuale.h"
#include "engine/scores/categoria_visiva.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/tagging/admission_discharge.h"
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
                            "levodopa",      "anticoagulante",    "insulina",      "antiepilettico", "anticolinesterasico",
                            "antagonista_nmda"};
  return s;
}

const NameSet& nonInformativeStages() {
  static const NameSet s = {"indeterminato",  "indeterminata", "non valutabile",    "non valutabili",
                            "n.v.",           "n. v.",         "non determinabile", "non determinabili"};
  return s;
}

bool iequals(std::string_view a, std::string_view b) { return text::ToLower(a) == text::ToLower(b); }

bool hasHeartFailure(const ClinicalProfile& p) {
  return std::ranges::any_of(p.Condizioni,
                             [](const auto& c) { return text::Contains(text::ToLower(c.Nome), "scompenso"); });
}

// A stage that names a class in words («Obesita' II», «Grave dipendenza») rather than a code
// («G3b», «22/30», «Classe III»): printed as the meaning of the measured value, never alone.
bool stageInWords(std::string_view stage) {
  const std::string l = text::ToLower(stage);
  if (text::Contains(l, "classe") || text::Contains(l, "stadio") || text::Contains(l, "grado")) return false;
  for (auto w : text::Fields(stage)) {
    size_t letters = 0;
    bool inner_upper = false;
    for (size_t i = 0; i < w.size(); ++i) {
      const char c = w[i];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++letters;
      if (i > 0 && c >= 'A' && c <= 'Z') inner_upper = true;
    }
    if (letters >= 4 && !inner_upper) return true;
  }
  return false;
}

// The stage's words as the reading of a value: «Obesita' II» → «obesità di II classe», any
// other lower-cased.
std::string stageReading(std::string_view stage) {
  std::string l = text::ToLower(text::TrimSpace(stage));
  for (std::string_view obesity : {"obesita' ", "obesità "})
    if (l.starts_with(obesity)) return "obesità di " + text::ToUpper(l.substr(obesity.size())) + " classe";
  return l;
}

// A score's figure as an Italian text writes it, with a decimal comma.
std::string commaFigure(double v) { return text::ReplaceAll(formatScoreValue(v), ".", ","); }

}  // namespace

std::string scoreAsFinding(std::string_view key, const engine::ScoreClinico& s) {
  const std::string stage(text::TrimSpace(s.Stadio));
  if (!stageInWords(stage)) return !stage.empty() ? stage : s.Valore != 0 ? formatScoreValue(s.Valore) : "";
  // A whole value on a scale with a known maximum is written against it («IADL 2/8»).
  std::string measured;
  if (s.Valore == std::trunc(s.Valore)) measured = scoreObiettivitaLabel(key, s);
  if (measured.starts_with(std::string(key) + " ")) measured = measured.substr(key.size() + 1);
  if (measured.empty() && s.Valore != 0) measured = commaFigure(s.Valore);
  // A class in words without the value it reads is a label, not a finding: it is not written.
  if (measured.empty()) return "";
  return measured + " (" + stageReading(stage) + ")";
}

namespace {

// The scales whose band names the grade of a disease, with the word that disease's names carry.
std::string_view gradedDisease(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kScales[] = {
      {"HAM-D", "depress"}, {"GDS-15", "depress"}, {"PHQ-9", "depress"}, {"BDI", "depress"},
      {"MADRS", "depress"}, {"MIDAS", "emicrania"}};
  for (auto [scale, disease] : kScales)
    if (iequals(key, scale)) return disease;
  return {};
}

// Whether a condition the scale grades carries the grade the reports wrote («sindrome depressiva
// lieve»): the reports' grade is the one the certificate states, the band of a score would only
// contradict it.
bool gradeWritten(std::string_view key, const ClinicalProfile& p) {
  const std::string_view disease = gradedDisease(key);
  if (disease.empty()) return false;
  static constexpr std::string_view kGrades[] = {"lieve", "lievi", "moderat", "sever", "grave", "gravi", "medio", "media"};
  for (const auto& c : p.Condizioni) {
    if (!text::Contains(text::ToLower(c.Nome), disease) && !text::Contains(text::ToLower(c.Label), disease)) continue;
    for (const auto& q : c.Modifiers.Qualificatori) {
      const std::string w = text::ToLower(q);
      if (std::ranges::any_of(kGrades, [&](std::string_view g) { return w.starts_with(g); })) return true;
    }
  }
  return false;
}

// The Hamilton scale's severity cut-offs differ between the published sets (a 20 is «severe» in
// one and «moderate» in another): its band is not sure enough to be written as the grade.
bool bandUnsure(std::string_view key) { return iequals(key, "HAM-D"); }

std::vector<ScoreSummary> documentedScores(const std::vector<DiagnosiEntry>& entries, const ClinicalProfile& p) {
  std::vector<ScoreSummary> out;
  const bool heartFailure = hasHeartFailure(p);
  for (const auto& [key, s] : p.ScoreClinici) {
    // Estimated scores (inferred from a diagnosis or a proxy) are not documented findings.
    if (key.empty() || (!s.Origine.empty() && s.Origine != "misurato" && s.Origine != "calcolato_lab")) continue;
    std::string value = scoreAsFinding(key, s);
    // The value alone where the band would state a grade the reports did not write.
    if (!value.empty() && (bandUnsure(key) || gradeWritten(key, p)))
      if (const size_t open = value.find(" ("); open != std::string::npos) value.erase(open);
    if (value.empty()) continue;
    if (key == "BMI" && iequals(s.Stadio, "Normopeso")) continue;
    if (scoreStadioNonInformativo(s.Stadio)) continue;
    if (key == "LVEF" && iequals(value, "HFpEF") && !heartFailure) continue;
    if (scoreSiglaAlreadyInDiagLabels(key, entries) || scoreValueAlreadyInDiagLabels(key, value, entries)) continue;
    if (key == "LVEF" && p.CardiacPhenotype &&
        (p.CardiacPhenotype->Type == "biventricular" || p.CardiacPhenotype->Type == "RV_dysfunction")) {
      out.push_back({"Fenotipo", p.CardiacPhenotype->Label, s.Descrizione});
      continue;
    }
    // The ejection fraction is a measure, written as the reports write it («FE 28%»), not as the
    // class of heart failure the program reads into it.
    if (key == "LVEF" && s.Valore > 0) {
      out.push_back({"FE", commaFigure(s.Valore) + "%", s.Descrizione});
      continue;
    }
    out.push_back({key, value, s.Descrizione});
  }
  std::ranges::stable_sort(out, {}, &ScoreSummary::Sigla);
  return out;
}

// Whether a text (lower case, marks turned to blanks, a blank at each end) already names a scale:
// by its own name, or by the measure it restates.
bool scaleAlreadySaid(std::string_view sigla, std::string_view said) {
  const std::string k = text::ToLower(sigla);
  auto word = [&](std::string_view w) { return text::Contains(said, " " + std::string(w) + " "); };
  if (k == "fe" || k == "lvef") return word("fe") || word("lvef") || text::Contains(said, "frazione di eiezione");
  if (k == "kdigo") return word("egfr") || text::Contains(said, "filtrato");
  return k.size() >= 2 && word(k);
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
    // A filtration of G4 is the severely reduced one by the scale's own name, as a kidney line
    // with its stage reads it (gradeOfTheLine); G3b is the moderate one.
    else if (k == "KDIGO") raise(text::Contains(up, "G5") || text::Contains(up, "G4"), text::Contains(up, "G3B"));
    else if (k == "CHARLSON") raise(text::Contains(lo, "molto alto"), text::Contains(lo, "alto"));
    else if (k == "CHILD-PUGH") raise(text::Contains(up, "C"), text::Contains(up, "B"));
  }
  return worst;
}

// The number a stage writes after its scale's name («Hoehn-Yahr 4» → 4, «GOLD 4» → 4, «NYHA IV»
// → 4), or -1.
double stageNumber(std::string_view stage, std::string_view scale) {
  const std::string l = text::ToLower(stage);
  const size_t at = l.find(scale);
  if (at == std::string::npos) return -1;
  std::string_view rest = text::TrimSpace(std::string_view(l).substr(at + scale.size()));
  while (!rest.empty() && (rest.front() == ':' || rest.front() == '=' || rest.front() == ' ')) rest.remove_prefix(1);
  if (rest.starts_with("classe ")) rest.remove_prefix(7);
  if (rest.starts_with("stadio ")) rest.remove_prefix(7);
  static const std::pair<std::string_view, double> roman[] = {{"iv", 4}, {"iii", 3}, {"ii", 2}, {"i", 1}, {"v", 5}};
  for (auto [r, n] : roman)
    if (rest.starts_with(r) && (rest.size() == r.size() || !std::isalpha(static_cast<unsigned char>(rest[r.size()]))))
      return n;
  size_t len = 0;
  while (len < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[len])) || rest[len] == ',' || rest[len] == '.')) ++len;
  if (len == 0) return -1;
  auto v = text::ParseDecimal(text::ReplaceAll(rest.substr(0, len), ",", "."));
  return v ? *v : -1;
}

// Whether the reports grade the picture as severe, whatever the catalogue's gravity: an advanced
// stage of an active condition (Hoehn-Yahr 4–5, GOLD 4, NYHA IV, EDSS 6 or more — walking only with
// aids —, CDR 3, KDIGO G5), the loss of a limb, a Barthel index of 40 or less, a modified Rankin
// of 4 or more, a patient confined to bed, dependent in every daily activity or in need of
// continuous care, long-term home oxygen, dialysis, or a sentinel score of a grave course (KDIGO
// G4 among them).
// The newest value of a scale among the profile's values, when the reports give one; an acute
// episode's admission value is where the episode began, not the patient's grade.
std::optional<double> newestScale(const ClinicalProfile& p, std::string_view name) {
  const engine::ProfiloValore* newest = engine::valoreAttuale(p, {name}).Valore;
  if (!newest) return std::nullopt;
  std::string value(text::TrimSpace(newest->Valore));
  if (size_t slash = value.find('/'); slash != std::string::npos) value.resize(slash);
  return text::ParseDecimal(text::TrimSpace(value));
}

// The newest scales of autonomy the reports give say the patient is fully autonomous: ECOG 0, a
// Karnofsky of 90 or more, a Barthel index of 100. A grave grade given elsewhere still wins.
bool reportedAutonomous(const ClinicalProfile& p) {
  if (auto ecog = newestScale(p, "ecog"); ecog && *ecog == 0) return true;
  if (auto kps = newestScale(p, "karnofsky"); kps && *kps >= 90) return true;
  if (auto barthel = newestScale(p, "barthel"); barthel && *barthel == 100) return true;
  return false;
}

// The reports say in words that the patient manages the basic daily activities alone («autonoma
// nelle attività di base della vita quotidiana»), and no later report of theirs states a
// dependence or a continuous care: a severity word of a disease (a radiological «grado avanzato»)
// or the catalogue's gravity does not make that picture severe.
bool autonomousInWords(const ClinicalProfile& p) {
  const auto findings = engine::ExtractFunctionalStatus(p);
  auto autonomy = std::ranges::find(findings, std::string("autonomia"), &engine::FunctionalFinding::Scale);
  if (autonomy == findings.end()) return false;
  return std::ranges::none_of(findings, [&](const engine::FunctionalFinding& f) {
    return (f.Scale == "dipendenza" || f.Scale == "trasferimenti" || f.Scale == "assistenza_continua") &&
           f.Data >= autonomy->Data;
  });
}

// A pair of grades with a severe upper end («moderato-severo», «medio-grave») is the grade between
// them: read as moderate, never as the severe word it ends with.
std::string withGradePairsAsModerate(std::string low) {
  static const RE2 kPair(R"(\b(?:moderat[aoie]|medi[aoie]|intermedi[aoie])\s*[-/–]\s*(?:grav[ei]|sever[aoie])\b)");
  RE2::GlobalReplace(&low, kPair, "moderata");
  return low;
}

// The grade the reports write for one condition, below severe: 1 for a mild or early one («lieve»,
// «iniziale», «incipiente», CDR 0.5 or 1), 2 for a moderate one («moderata», «di grado moderato»,
// «moderato-grave», CDR 2); 3 for a severe one («grave», «severa», CDR 3), 0 when they write none.
// The words count in the clause of the condition's name, just before or after it; a denied one
// («non grave») grades nothing.
int writtenMildGrade(const engine::ProfiloCondizione& c, const engine::ClinicalProfile& profile) {
  // A psychiatric disorder's grade is the one the estimate reads for it now: a depression's
  // current episode (the grade of an episode that is over, «episodio depressivo grave nel 2020,
  // attualmente in remissione», is none), a bipolar disorder's functioning and course, a
  // schizophrenia's functioning and course.
  const std::string_view code = text::TrimSpace(c.CodiceICD9);
  const bool psychotic = c.Nome == "schizofrenia" || c.Nome == "disturbo_schizoaffettivo";
  if (c.Nome == "depressione_maggiore" || c.Nome == "disturbo_bipolare" || code.starts_with("296.2") ||
      code.starts_with("296.3") || psychotic) {
    const std::string g = engine::gradoDelDisturboPsichico(profile, c);
    if (!g.empty() || (c.Nome != "disturbo_bipolare" && !psychotic))
      return g.starts_with("grav") ? 3 : g == "moderato" ? 2 : g == "lieve" ? 1 : 0;
  }
  const double cdr = stageNumber(c.Modifiers.Stadio, "cdr");
  if (cdr >= 3) return 3;
  int grade = cdr >= 2 ? 2 : cdr > 0 ? 1 : 0;
  static const RE2 kSevere(R"(\b(?:grave|gravi|severa|severo|severe|severi|avanzat[aoie])\b)");
  static const RE2 kDeniedSevere(R"(\bnon\s+(?:particolarmente\s+|molto\s+)?(?:grave|gravi|sever[aoie]|avanzat[aoie])\b)");
  static const RE2 kModerate(R"(\bmoderat[aoie]\b)");
  static const RE2 kMild(R"(\b(?:lieve|lievi|iniziale|iniziali|incipiente|incipienti|lieve\s*[-/]\s*moderat[aoie])\b)");
  for (const auto& d : c.Derivazioni) {
    if (d.Keyword.empty() || d.FraseVerbatim.empty()) continue;
    const std::string low = text::ToLower(d.FraseVerbatim), kw = text::ToLower(text::TrimSpace(d.Keyword));
    for (size_t at = low.find(kw); at != std::string::npos; at = low.find(kw, at + 1)) {
      size_t from = at >= 30 ? at - 30 : 0;
      if (size_t stop = low.find_last_of(".;,:", at); stop != std::string::npos && stop + 1 > from && stop < at) from = stop + 1;
      size_t to = std::min(low.size(), at + kw.size() + 40);
      if (size_t stop = low.find_first_of(".;,", at + kw.size()); stop != std::string::npos && stop < to) to = stop;
      const std::string clause = withGradePairsAsModerate(low.substr(from, to - from));
      if (RE2::PartialMatch(clause, kDeniedSevere)) continue;
      if (RE2::PartialMatch(clause, kSevere)) return 3;
      if (RE2::PartialMatch(clause, kMild)) grade = grade == 0 ? 1 : std::min(grade, 1);
      else if (RE2::PartialMatch(clause, kModerate)) grade = grade == 0 ? 2 : grade;
    }
  }
  return grade;
}

// The grade a condition's line itself writes («stadio G4 (grave)», «moderata», «lieve»), as
// writtenMildGrade counts it, a kidney's stage G4 or G5 being severe; 0 when the line writes none.
int gradeOfTheLine(const DiagnosiEntry& e) {
  const std::string low = withGradePairsAsModerate(text::ToLower(e.Label + " " + e.QualifierInline));
  static const RE2 kSevere(R"(\b(?:grave|gravi|severa|severo|severe|severi|avanzat[aoie])\b)");
  static const RE2 kDenied(R"(\bnon\s+(?:particolarmente\s+|molto\s+)?(?:grave|gravi|sever[aoie]|avanzat[aoie])\b)");
  static const RE2 kModerate(R"(\bmoderat[aoie]\b)");
  static const RE2 kMild(R"(\b(?:lieve|lievi|iniziale|iniziali|incipiente|incipienti|lieve\s*[-/]\s*moderat[aoie])\b)");
  // A kidney stage of G4 or G5 is the severe one by its own scale's name.
  static const RE2 kSevereStage(R"(\bg[45]\b)");
  if (RE2::PartialMatch(low, kDenied)) return 0;
  if (RE2::PartialMatch(low, kSevere) || (text::Contains(low, "ren") && RE2::PartialMatch(low, kSevereStage))) return 3;
  if (RE2::PartialMatch(low, kMild)) return 1;
  if (RE2::PartialMatch(low, kModerate)) return 2;
  return 0;
}

bool gradedSevere(const std::vector<DiagnosiEntry>& entries, const ClinicalProfile& p) {
  if (sentinelScores(p) == Sentinel::Severe) return true;
  std::set<std::string, std::less<>> active;
  for (const auto& e : entries)
    if (!e.IsAnamnesis) active.insert(e.Nome);
  // The loss of a limb at a level the reports name (above or below the knee, an arm, both legs)
  // is a severe picture; a toe or a foot, or an amputation whose level is unwritten, is not.
  for (const auto& e : entries) {
    if (e.IsAnamnesis) continue;
    const std::string l = text::ToLower(e.Label);
    if (l.starts_with("amputazione") &&
        (text::Contains(l, "ginocchio") || text::Contains(l, "arto superiore") || text::Contains(l, "arti inferiori")))
      return true;
  }
  // Home oxygen and dialysis as the reports state them in course (a ruled-out or planned one is
  // not a finding), and the dependence the functional status states: a patient confined to bed,
  // dependent in every daily activity (in words, or ADL 0 or 1 of 6) or at a modified Rankin of 4
  // or 5.
  for (const auto& f : engine::ExtractFunctionalStatus(p)) {
    if (f.Scale == "ossigeno" || f.Scale == "dialisi" || f.Scale == "allettamento") return true;
    // A care the patient needs around the clock («assistenza continua nelle 24 ore») is the
    // dependence of a severe picture, whatever grade word the disease carries.
    if (f.Scale == "assistenza_continua") return true;
    // A patient who no longer walks, as the newest report of the walk states it, has lost the
    // function a severe picture is graded by, whatever the disease's own grade words.
    if (f.Scale == "deambulazione" && f.Text == "non deambulante") return true;
    if (f.Scale == "dipendenza" && text::Contains(f.Text, "totale")) return true;
    if (f.Scale != "mRS" && f.Scale != "ADL") continue;
    std::string_view figure = f.Text;
    figure.remove_prefix(std::min(figure.size(), figure.find(' ') + 1));
    figure = figure.substr(0, figure.find('/'));
    const auto n = text::ParseDecimal(text::TrimSpace(figure));
    if (n && (f.Scale == "mRS" ? *n >= 4 : *n <= 1)) return true;
  }
  for (const auto& c : p.Condizioni) {
    if (c.CheckboxOnly || engine::ConditionIsOver(c)) continue;
    if (!active.contains(c.Nome)) continue;
    const std::string& st = c.Modifiers.Stadio;
    if (stageNumber(st, "hoehn-yahr") >= 4 || stageNumber(st, "h&y") >= 4 || stageNumber(st, "gold") >= 4 ||
        stageNumber(st, "nyha") >= 4 || stageNumber(st, "edss") >= 6 || stageNumber(st, "cdr") >= 3 ||
        text::Contains(text::ToUpper(st), "G5"))
      return true;
  }
  // The newest Barthel index the reports give.
  if (auto barthel = newestScale(p, "barthel"); barthel && *barthel <= 40) return true;
  return false;
}

// The disease an entry belongs to, when it is one of a few that the texts otherwise split into
// separate conditions: a diabetes and its organ damage, a stroke and its deficits, a tumour and
// its metastases. "" for any other.
std::string diseaseOf(const DiagnosiEntry& e) {
  const std::string n = text::ToLower(e.Nome), l = text::ToLower(e.Label);
  if (text::Contains(n, "diabet") || text::Contains(l, "diabet")) return "diabete";
  for (std::string_view w : {"ictus", "emiparesi", "emiplegia", "afasia"})
    if (text::Contains(n, w) || text::Contains(l, w)) return "ictus";
  // A dysarthria is a stroke's only where its own line gives it the cerebrovascular cause: that of
  // a parkinsonism is a disease's of its own.
  if ((text::Contains(n, "disartri") || text::Contains(l, "disartri")) && text::Contains(l, "cerebrovascolar"))
    return "ictus";
  if (text::Contains(n, "metasta") || text::Contains(l, "metasta") || text::Contains(n, "neoplasia") ||
      isOncologicCondWithSpecificSite(e.Label))
    return "tumore";
  return "";
}

// Whether `part` is a manifestation of `owner`'s disease rather than a disease of its own.
bool isPartOf(const DiagnosiEntry& part, const DiagnosiEntry& owner) {
  const std::string d = diseaseOf(owner);
  if (d.empty() || diseaseOf(part) != d) return false;
  const std::string n = text::ToLower(part.Nome), l = text::ToLower(part.Label), o = text::ToLower(owner.Label);
  // The owner is the disease itself; a manifestation never takes in the disease or another one.
  if (d == "diabete") return o.starts_with("diabete") && !l.starts_with("diabete");
  if (d == "ictus") return text::Contains(o, "ictus") && !text::Contains(l, "ictus");
  // A primary the reports call metastatic («carcinoma mammario metastatico») still owns its
  // metastases; a metastasis never owns another.
  return text::Contains(l, "metasta") && !o.starts_with("metasta");
}

// The manifestations of an entry's disease written with it: «diabete mellito tipo 2, complicato
// da nefropatia diabetica», «esiti di ictus con emiparesi destra».
void foldParts(DiagnosiEntry& owner, std::vector<DiagnosiEntry>& others, bool leadingDeficit = false) {
  std::vector<std::string> parts;
  // The diabetes's kidney disease is the pair's nephropathy, said once («… complicato da nefropatia
  // diabetica (MRC stadio G3b)»): neither label's kidney words are written again.
  bool complicato = false;
  if (diseaseOf(owner) == "diabete") {
    auto kidney = others.end();
    int found = 0;
    for (auto it = others.begin(); it != others.end(); ++it)
      if (DiabetesWithItsKidney(owner.Label, it->Label)) {
        kidney = it;
        ++found;
      }
    if (found == 1) {
      const std::string pair = *DiabetesWithItsKidney(owner.Label, kidney->Label);
      const size_t at = pair.find(" complicato da ");
      owner.Label = pair.substr(0, at);
      if (owner.Label.ends_with(",")) owner.Label.pop_back();
      parts.push_back(pair.substr(at + std::string_view(" complicato da ").size()));
      complicato = true;
      others.erase(kidney);
    }
  }
  std::erase_if(others, [&](const DiagnosiEntry& e) {
    // Without the stroke among the conditions, the deficit that leads takes the stroke's other deficits.
    const bool deficitOfTheSameStroke = leadingDeficit && diseaseOf(owner) == "ictus" && diseaseOf(e) == "ictus";
    if (!isPartOf(e, owner) && !deficitOfTheSameStroke) return false;
    // «… da diabete mellito tipo 2» says again whose part it is: the owner is written beside it.
    std::string label = e.Label;
    const std::string lower = text::ToLower(label), ownerLower = text::ToLower(owner.Label);
    if (size_t at = lower.find(ownerLower); at != std::string::npos && at > 0) {
      for (std::string_view link : {" da ", " secondaria a ", " secondario a ", " in "})
        if (size_t cut = lower.rfind(link, at); cut != std::string::npos && cut + link.size() == at) {
          // What follows the owner's name is the part's own (its stage, «stadio G4»): it stays.
          const size_t after = std::min(label.size(), at + ownerLower.size());
          label = std::string(text::TrimSpace(label.substr(0, cut))) + label.substr(after);
          break;
        }
    } else if (size_t da = lower.find(" da "); da != std::string::npos) {
      // The cause both write («… da malattia cerebrovascolare») is said once, by the owner.
      const auto words = text::Fields(std::string_view(lower).substr(da));
      std::string cause;
      for (size_t w = 0; w < words.size() && w < 3; ++w) cause += " " + std::string(words[w]);
      if (words.size() >= 2 && text::Contains(ownerLower, cause)) label = std::string(text::TrimSpace(label.substr(0, da)));
    }
    // Written with its stroke, a deficit needs no cerebrovascular cause: the stroke is the cause.
    // The hemisphere it names («(emisfero dominante)») stays.
    if (diseaseOf(owner) == "ictus" && text::Contains(ownerLower, "ictus")) {
      const std::string l = text::ToLower(label);
      const size_t paren = l.find(" (");
      if (size_t da = l.find(" da "); da != std::string::npos && da < paren) {
        const std::string_view cause = std::string_view(l).substr(da + 4);
        if (cause.starts_with("malattia cerebrovascolare") || cause.starts_with("ictus") ||
            cause.starts_with("esiti di ictus") || cause.starts_with("vasculopatia cerebrale"))
          label = label.substr(0, da) + (paren != std::string::npos ? label.substr(paren) : "");
      }
      label = std::string(text::TrimSpace(label));
    }
    parts.push_back(inSentence(label));
    return true;
  });
  if (parts.empty()) return;
  // A stroke's bare «con emiparesi» says again what its folded deficit now says with its side;
  // one that names another deficit joins the folded ones, so the stroke reads «con disartria ed
  // emiparesi», never «con disartria con emiparesi».
  if (diseaseOf(owner) == "ictus") {
    const std::string q = text::ToLower(text::TrimSpace(owner.QualifierInline));
    bool said = false;
    for (const auto& part : parts)
      if (const auto words = text::Fields(part); !words.empty() && q == "con " + text::ToLower(words.front())) said = true;
    if (said) {
      owner.QualifierInline.clear();
    } else if (q.starts_with("con ") && !text::Contains(text::ToLower(owner.Label), " con ") && !complicato) {
      parts.push_back(std::string(text::TrimSpace(owner.QualifierInline)).substr(4));
      owner.QualifierInline.clear();
    }
  }
  // The metastases written with their primary say what its «metastatico» said.
  if (diseaseOf(owner) == "tumore") {
    static const RE2 metastatic(R"((?i)\s+metastatic[oaie]\b)");
    RE2::GlobalReplace(&owner.Label, metastatic, "");
  }
  std::string joined = parts.size() == 1 ? parts[0] : text::Join(std::vector(parts.begin(), parts.end() - 1), ", ") + andBefore(parts.back()) + parts.back();
  const bool hasCon = text::Contains(text::ToLower(owner.Label), " con ");
  if (complicato) {
    owner.Label += (hasCon ? ", " : " ") + engine::normalizeQualifierGender("complicato", owner.Label) + " da " + joined;
    return;
  }
  owner.Label += hasCon ? " (" + engine::normalizeQualifierGender("complicato", owner.Label) + " da " + joined + ")"
                        : " con " + joined;
}

// The newest value of a laboratory or measure whose lower-cased name is one of `names`. A value of
// an acute episode's admission or emergency room is where the episode began, not a figure of the
// patient's condition.
const engine::ProfiloValore* newestValue(const ClinicalProfile& p, std::initializer_list<std::string_view> names) {
  return engine::valoreAttuale(p, names).Valore;
}

// The value's month after `lead` («06/2025»); "" for an undated value.
std::string monthOf(const engine::ProfiloValore& v, std::string_view lead) {
  if (IsZero(v.Data)) return "";
  const CivilDate d = ToLocal(v.Data);
  return fmt::format("{}{:02d}/{}", lead, d.month, d.year);
}

std::string valueWithUnit(const engine::ProfiloValore& v) {
  std::string value(text::TrimSpace(v.Valore)), unit(text::TrimSpace(v.Unita));
  for (size_t i = 1; i + 1 < value.size(); ++i)
    if (value[i] == '.' && std::isdigit(static_cast<unsigned char>(value[i - 1])) && std::isdigit(static_cast<unsigned char>(value[i + 1])))
      value[i] = ',';
  // A gas value read on added oxygen is not the room-air value that grades a failure: it says so.
  const std::string onOxygen = engine::valoreInOssigeno(v) ? " in O2" : "";
  if (unit.empty()) return value + onOxygen;
  return (unit == "%" ? value + unit : value + " " + unit) + onOxygen;
}

bool hasTherapy(const ClinicalProfile& p, std::string_view cls) {
  return std::ranges::any_of(p.Terapie, [&](const auto& t) { return t.Nome == cls || t.Classe == cls; }) ||
         std::ranges::any_of(p.FarmaciDettaglio, [&](const auto& d) { return d.Classe == cls; });
}

// «al» or «all'» before a figure, as the figure is read aloud: «all'85%», «all'11%», «al 91%».
std::string alBeforeFigure(std::string_view figure) {
  const std::string f(text::TrimSpace(figure));
  const bool digitAfter = f.size() > 1 && text::IsAsciiDigit(f[1]);
  const bool vowel = f.starts_with('8') || (f.starts_with("11") && !(f.size() > 2 && text::IsAsciiDigit(f[2]))) ||
                     (f.starts_with('1') && !digitAfter);
  return (vowel ? "all'" : "al ") + f;
}

}  // namespace

std::string conditionFigures(const engine::ProfiloCondizione& c, std::string_view shown, const ClinicalProfile& p,
                             std::set<std::string>& written) {
  std::vector<std::string> parts;
  const std::string n = text::ToLower(c.Nome), label = text::ToLower(std::string(shown) + " " + c.Label);
  auto lab = [&](std::initializer_list<std::string_view> names, std::string_view shown) {
    const engine::ValoreAttuale current = engine::valoreAttuale(p, names);
    const engine::ProfiloValore* v = current.Valore;
    if (!v || !written.insert(std::string(*names.begin())).second) return;
    std::string said = std::string(shown) + " " + valueWithUnit(*v);
    // A value years older than the newest report is where things stood then: it says when.
    if (current.Vecchio) said += monthOf(*v, " del ");
    // The stage may already give the same figure («FEV1 47%»): it is written once.
    const bool given = std::ranges::any_of(parts, [&](const std::string& p) { return text::ToLower(p) == text::ToLower(said); });
    if (!given && !text::Contains(label, text::ToLower(said))) parts.push_back(said);
  };
  // The stage the label does not write yet, part by part («NYHA III, FE 30%»).
  for (const auto& piece : text::Split(c.Modifiers.Stadio, ",")) {
    const std::string stage(text::TrimSpace(piece));
    const std::string low = text::ReplaceAll(text::ToLower(stage), ".", ",");
    // A scale the text names already, in whatever class, is not named again («NYHA II-III» holds NYHA).
    const std::string scale = low.substr(0, low.find(' '));
    const bool scaleNamed = low.find(' ') != std::string::npos && scale.size() >= 2 &&
                            std::ranges::any_of(text::Fields(label), [&](std::string_view w) { return w == scale; });
    if (!stage.empty() && !scaleNamed && !text::Contains(text::ReplaceAll(label, ".", ","), low) && !text::Contains(low, "egfr") &&
        engine::StadioDellaCondizione(c, stage))
      parts.push_back(stage);
  }
  // The six-minute walk with the lowest saturation the same test gives («test del cammino 230 m
  // con desaturazione all'85%»).
  auto walkTest = [&] {
    const engine::ProfiloValore* walk = newestValue(p, {"6mwt"});
    if (!walk || !written.insert("6mwt").second) return;
    std::string said = "test del cammino " + std::string(text::TrimSpace(walk->Valore)) + " m";
    if (const engine::ProfiloValore* low = newestValue(p, {"6mwt_spo2_min"}); low && low->Data == walk->Data)
      said += " con desaturazione " + alBeforeFigure(valueWithUnit(*low));
    parts.push_back(said);
  };
  // The reports' own autonomy findings of some scales, each written once, with the condition it
  // grades; the functional status sentence then leaves them out.
  const auto findings = engine::ExtractFunctionalStatus(p);
  auto autonomy = [&](std::initializer_list<std::string_view> scales) {
    // The findings of one report go together behind its month («06/2025: deambula con quadripode,
    // non sale le scale»); a work lost is an event of its own and takes no date.
    std::vector<std::pair<Time, std::string>> found;
    for (std::string_view scale : scales)
      for (const auto& f : findings)
        if (f.Scale == scale && written.insert("funzionale " + f.Scale).second)
          found.emplace_back(f.Scale == "lavoro" ? Time{} : f.Data, f.Text);
    for (size_t i = 0; i < found.size();) {
      std::string said;
      size_t j = i;
      for (; j < found.size() && found[j].first == found[i].first; ++j) said += (j > i ? ", " : "") + found[j].second;
      if (!IsZero(found[i].first)) {
        const CivilDate d = ToLocal(found[i].first);
        said = fmt::format("{:02d}/{}: ", d.month, d.year) + said;
      }
      parts.push_back(std::move(said));
      i = j;
    }
  };
  // A figure of each side as the visit gives them («visus corretto OD 1/20, OS 2/10»).
  auto bySide = [&](std::string_view right, std::string_view left, std::string_view shownAs) {
    const engine::ProfiloValore* od = newestValue(p, {right});
    const engine::ProfiloValore* os = newestValue(p, {left});
    if ((!od && !os) || !written.insert(std::string(right)).second) return;
    auto figure = [](const engine::ProfiloValore& v) {
      std::string value(text::TrimSpace(v.Valore));
      if (text::ToLower(text::TrimSpace(v.Unita)) == "db") value += " dB";
      return text::ReplaceAll(value, ".", ",");
    };
    std::string said(shownAs);
    if (od) said += " OD " + figure(*od);
    if (os) said += std::string(od ? "," : "") + " OS " + figure(*os);
    parts.push_back(said);
  };
  if (n == "bpco" || text::Contains(n, "insufficienza_respiratoria") || n == "enfisema_polmonare" ||
      n == "ossigenoterapia_domiciliare") {
    // The FEV1 in litres and as a share of the predicted, as the same spirometry gives them.
    const engine::ProfiloValore* share = newestValue(p, {"fev1"});
    const engine::ProfiloValore* litres = newestValue(p, {"fev1_litri"});
    if (share && litres && share->Data == litres->Data && !written.contains("fev1")) {
      written.insert("fev1");
      // The stage that gave the share alone («FEV1 43%») is said again here, whole.
      std::erase_if(parts, [&](const std::string& p) { return text::ToLower(p) == text::ToLower("FEV1 " + valueWithUnit(*share)); });
      parts.push_back("FEV1 " + valueWithUnit(*litres) + " (" + valueWithUnit(*share) + " del predetto)");
    } else {
      lab({"fev1"}, "FEV1");
    }
    lab({"mmrc"}, "dispnea mMRC");
    lab({"pao2"}, "PaO2");
    walkTest();
    // Home oxygen in course, with the flow and the hours a day the reports prescribe.
    std::string oxygen;
    for (const auto& f : engine::ExtractFunctionalStatus(p))
      if (f.Scale == "ossigeno") oxygen = f.Text;
    const bool homeOxygen = !oxygen.empty() || std::ranges::any_of(p.Condizioni, [](const auto& o) {
      return o.Nome == "ossigenoterapia_domiciliare" && !engine::ConditionIsOver(o);
    });
    if (oxygen.empty()) oxygen = "in ossigenoterapia domiciliare";
    if (homeOxygen && !text::Contains(label, "ossigen") && written.insert("ossigenoterapia").second) {
      parts.push_back(oxygen);
      written.insert("ossigeno nelle figure");
    }
  } else if (n == "scompenso_cardiaco" || text::Contains(n, "cardiomiopatia")) {
    walkTest();
  } else if (text::Contains(n, "ipovisione") || text::Contains(n, "cecita") || text::Contains(n, "maculare") ||
             text::Contains(n, "glaucoma") || text::Contains(n, "retinopatia")) {
    // The measures the category of sight was read from, as the estimate grades it: the corrected
    // acuity of each eye and the binocular residual field, whatever words the visit wrote them in.
    std::string measures;
    if (auto l138 = p.ScoreClinici.find(std::string(engine::kScoreCategoriaVisiva)); l138 != p.ScoreClinici.end())
      if (const size_t colon = l138->second.Descrizione.find(": "); colon != std::string::npos)
        measures = l138->second.Descrizione.substr(colon + 2);
    const bool acuityMeasured = text::Contains(measures, "visus"), fieldMeasured = text::Contains(measures, "residuo");
    if (!acuityMeasured) bySide("visus_corretto_od", "visus_corretto_os", "visus corretto");
    if (!measures.empty() && written.insert("categoria visiva").second)
      for (std::string_view m : text::Split(measures, "; ")) parts.emplace_back(m);
    if (const engine::ProfiloValore* field = newestValue(p, {"campo_visivo_binoculare"});
        !fieldMeasured && field && written.insert("campo_visivo_binoculare").second)
      parts.push_back("campo visivo binoculare residuo " + valueWithUnit(*field));
  } else if (text::Contains(n, "ipoacusia") || text::Contains(n, "sordita")) {
    bySide("soglia_uditiva_od", "soglia_uditiva_os", "soglia uditiva");
  } else if (engine::isDisabilitaIntellettiva(c)) {
    // The depth of an intellectual disability: the full-scale IQ measured, and the grade the
    // reports write in words when the label does not say it already.
    if (const engine::ProfiloValore* qi = newestValue(p, {"qi"}); qi && written.insert("qi").second)
      parts.push_back("QI totale " + valueWithUnit(*qi));
    static constexpr std::pair<std::string_view, std::string_view> kGrades[] = {
        {"lieve", "grado lieve"}, {"moderato", "grado moderato"}, {"grave", "grado grave"}, {"gravissima", "grado profondo"}};
    const std::string grade = engine::gradoScrittoDisabilitaIntellettiva(p, c);
    const bool labelGrades = std::ranges::any_of(std::initializer_list<std::string_view>{"liev", "moderat", "medi", "grav", "sever", "profond"},
                                                 [&](std::string_view w) { return text::Contains(label, w); });
    for (auto [key, phrase] : kGrades)
      if (grade == key && !labelGrades && written.insert("grado intellettivo").second) parts.push_back(std::string(phrase));
  } else if (text::Contains(n, "artrite_reumatoide") || text::Contains(n, "artrite_psoriasica")) {
    // The disease activity with the marker it was computed on, as the rheumatologist wrote it,
    // and the disability the patient reports.
    static constexpr std::pair<std::string_view, std::string_view> kDas[] = {
        {"das28_pcr", "DAS28-PCR"}, {"das28_ves", "DAS28-VES"}, {"das28", "DAS28"}};
    const engine::ProfiloValore* das = nullptr;
    std::string_view dasShown;
    for (auto [name, shownAs] : kDas)
      if (const engine::ProfiloValore* v = newestValue(p, {name}); v && (!das || v->Data > das->Data)) das = v, dasShown = shownAs;
    if (das && written.insert("das28").second) parts.push_back(std::string(dasShown) + " " + valueWithUnit(*das));
    if (const engine::ProfiloValore* haq = newestValue(p, {"haq"}); haq && written.insert("haq").second)
      parts.push_back("HAQ " + valueWithUnit(*haq));
  } else if (text::Contains(n, "schizofren") || text::Contains(n, "psicosi") || text::Contains(n, "bipolare") ||
             text::Contains(n, "depress") || text::Contains(n, "disturbo_")) {
    // The psychotic decompensation the newest report finds the patient in is the current episode.
    if ((text::Contains(n, "schizofren") || text::Contains(n, "psicosi")) && !text::Contains(label, "scompenso") &&
        engine::scompensoPsicoticoInAtto(p, c) && written.insert("scompenso psicotico").second)
      parts.push_back("scompenso psicotico in atto");
    if (const engine::ValoreAttuale gaf = engine::valoreAttuale(p, {"gaf"}); gaf.Valore && written.insert("gaf").second)
      parts.push_back("GAF " + std::string(text::TrimSpace(gaf.Valore->Valore)) + (gaf.Vecchio ? monthOf(*gaf.Valore, " del ") : ""));
    // The psychotic symptoms' scale, its total or its positive and negative subscales as written,
    // and the outcome scale of the mental health services.
    const engine::ProfiloValore* panss = newestValue(p, {"panss"});
    const engine::ProfiloValore* positive = newestValue(p, {"panss_positiva"});
    const engine::ProfiloValore* negative = newestValue(p, {"panss_negativa"});
    if ((panss || positive || negative) && written.insert("panss").second) {
      std::vector<std::string> subscales;
      if (positive) subscales.push_back("positiva " + valueWithUnit(*positive));
      if (negative) subscales.push_back("negativa " + valueWithUnit(*negative));
      std::string said = panss ? "PANSS totale " + valueWithUnit(*panss) : "PANSS";
      if (!subscales.empty()) said += (panss ? ", " : " ") + text::Join(subscales, " e ");
      parts.push_back(said);
    }
    if (const engine::ProfiloValore* honos = newestValue(p, {"honos"}); honos && written.insert("honos").second)
      parts.push_back("HoNOS " + valueWithUnit(*honos));
    // How often the disorder has taken the patient into a ward, and against their will.
    if (const std::string admissions = engine::ricoveriPsichiatriciContati(p, c);
        !admissions.empty() && !text::Contains(label, "ricover") && written.insert("ricoveri psichiatrici").second)
      parts.push_back(admissions);
    autonomy({"lavoro"});
  } else if (text::Contains(n, "artrosi") || text::Contains(n, "ictus") || text::Contains(n, "emipare") ||
             text::Contains(n, "emipleg") || text::Contains(label, "esiti di ictus")) {
    // How far and with what the patient walks, and the stairs, grade an arthrosis or a stroke.
    autonomy({"deambulazione", "assistenza", "carrozzina", "marcia", "scale"});
  } else if (text::Contains(n, "diabet") || text::Contains(label, "diabete")) {
    lab({"hba1c"}, "HbA1c");
  } else if (engine::isEpilessia(c)) {
    // The frequency and form the estimate grades the epilepsy by, as the reports state them.
    const std::string stadio = engine::stadioEpilessia(p, c);
    static const std::pair<std::string_view, std::string_view> kForms[] = {{"generalizzata", "forma generalizzata"},
                                                                           {"localizzata", "forma focale"}};
    static const std::pair<std::string_view, std::string_view> kFrequencies[] = {
        {"libera_da_crisi", "libera da crisi da almeno due anni"}, {"annuali", "crisi a frequenza annuale"},
        {"mensili", "crisi mensili"},                            {"plurisettimanali", "crisi plurisettimanali"},
        {"quotidiane", "crisi quotidiane"}};
    // The counts the reports give say more than the band they fall in, and the seizure type
    // they write more than the form's name.
    const engine::DettagliEpilessia detail = engine::dettagliEpilessia(p, c);
    const engine::ProfiloValore* focal = newestValue(p, {"crisi_focali_mese"});
    const engine::ProfiloValore* tonic = newestValue(p, {"crisi_tonico_cloniche_mese"});
    const bool seizureFree = stadio == "libera_da_crisi";
    // Counts by kind already name the seizures' type; so do the types a report counts apart.
    const bool countedByType = !focal && !tonic && !seizureFree && !detail.FrequenzePerTipo.empty();
    if (countedByType) parts.insert(parts.end(), detail.FrequenzePerTipo.begin(), detail.FrequenzePerTipo.end());
    if (!countedByType && !detail.Tipo.empty() && !seizureFree && !focal && !tonic &&
        !text::Contains(label, text::ToLower(detail.Tipo)))
      parts.push_back(detail.Tipo);
    if (focal) parts.push_back(std::string(text::TrimSpace(focal->Valore)) + " crisi focali al mese");
    if (tonic) parts.push_back(std::string(text::TrimSpace(tonic->Valore)) + " crisi tonico-cloniche al mese");
    if (!countedByType) {
      if (!focal && !tonic && !seizureFree && !detail.Frequenza.empty()) parts.push_back(detail.Frequenza);
      else if (!focal && !tonic)
        for (auto [key, phrase] : kFrequencies)
          if (stadio.ends_with(key)) parts.push_back(std::string(phrase));
    }
    if (!detail.UltimaCrisi.empty()) parts.push_back("ultima crisi " + detail.UltimaCrisi);
    if (detail.Tipo.empty() || seizureFree)
      for (auto [key, phrase] : kForms)
        if (stadio.starts_with(key) && !text::Contains(label, key.substr(0, 6))) parts.push_back(std::string(phrase));
    if (!detail.Focus.empty() && !text::Contains(label, detail.Focus.substr(0, detail.Focus.find(' '))))
      parts.push_back("focus " + detail.Focus);
    // The resistance to the drugs and the stimulator grade the epilepsy beyond its frequency.
    if (detail.Farmacoresistenza.starts_with("resistente") || !text::Contains(label, "resisten"))
      if (!detail.Farmacoresistenza.empty()) parts.push_back(detail.Farmacoresistenza);
    if (!detail.Dispositivo.empty() && !text::Contains(label, "vagal")) parts.push_back("portatore di " + detail.Dispositivo);
  } else if (n == "demenza" || n == "alzheimer" || n == "deterioramento_cognitivo") {
    // Only a CDR the reports write: the one the decree's stage reads from a written grade is no
    // measurement of the patient.
    bool cdrWritten = false;
    if (const std::string cdr = engine::stadioDemenza(p, c, &cdrWritten); cdrWritten && !text::Contains(label, "cdr"))
      parts.push_back(cdr);
    // The cognitive tests the stage rests on, as the reports measured them.
    lab({"mmse"}, "MMSE");
    lab({"moca"}, "MoCA");
    // The dependence the dementia has brought, as the reports state it.
    autonomy({"allettamento", "dipendenza", "assistenza_continua"});
  } else if (n == "sla") {
    // The functional rating out of 48 with its month: the disease moves fast, a rating is
    // the patient's state only at the day it was taken.
    if (const engine::ProfiloValore* rating = newestValue(p, {"alsfrs_r"}); rating && written.insert("alsfrs_r").second)
      parts.push_back("ALSFRS-R " + std::string(text::TrimSpace(rating->Valore)) + "/48" + monthOf(*rating, " del "));
  } else if (n == "sclerosi_multipla") {
    // The form the newest report names: an old imaging request or a quoted old finding does not
    // make a disease that has turned progressive relapsing again.
    if (!text::Contains(label, "recidivant") && !text::Contains(label, "progressiv")) {
      switch (engine::FormaAttualeSclerosiMultipla(p)) {
        case engine::FormaMalattia::RecidivanteRemittente: parts.push_back("forma recidivante-remittente"); break;
        case engine::FormaMalattia::SecondariaProgressiva: parts.push_back("forma secondariamente progressiva"); break;
        case engine::FormaMalattia::PrimariaProgressiva: parts.push_back("forma primariamente progressiva"); break;
        case engine::FormaMalattia::NonScritta: break;
      }
    }
  } else if (text::Contains(n, "neoplasia") || text::Contains(n, "tumore") || isOncologicCondWithSpecificSite(c.Label)) {
    static const std::pair<std::string_view, std::string_view> kAnticancer[] = {
        {"chemioterapia", "in corso di chemioterapia"}, {"immunoterapia", "in corso di immunoterapia"},
        {"target_therapy", "in corso di terapia a bersaglio molecolare"}, {"ormonoterapia", "in corso di ormonoterapia"},
        {"radioterapia", "in corso di radioterapia"}};
    if (!engine::ConditionIsOver(c))
      for (auto [cls, phrase] : kAnticancer)
        if (hasTherapy(p, cls) && written.insert(std::string(cls)).second) {
          parts.push_back(std::string(phrase));
          break;
        }
  }
  // Two figures side by side must not read as one decimal number («HoNOS 23, 3 ricoveri» would
  // become «HoNOS 23,3 ricoveri» once the label's decimal commas are mended): a dash parts them.
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) {
      const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
      const bool digits = digit(joined.back()) && !part.empty() && digit(part.front());
      joined += digits ? " — " : ", ";
    }
    joined += part;
  }
  return joined;
}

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

std::pair<std::string, std::string> computePrognosi(const std::vector<DiagnosiEntry>& /*entries*/,
                                                    const ClinicalProfile& profile) {
  // One prognosis: the decorso writes the rule-based builder's sentence, so the text and the
  // prognosis the physician reads beside it never disagree. Its class is the sentence's word.
  const std::string sentence = engine::BuildPrognosiText(profile);
  std::string_view s = text::TrimSpace(sentence);
  if (s.ends_with('.')) s.remove_suffix(1);
  if (text::ToLower(s.substr(0, 9)) == "prognosi ") s = text::TrimSpace(s.substr(9));
  if (s.empty()) return {"favorevole", "favorevole"};
  const std::string phrase = text::ToLower(s.substr(0, 1)) + std::string(s.substr(1));
  const std::string lower = text::ToLower(phrase);
  std::string classe = "favorevole";
  if (lower.starts_with("sfavorevole")) classe = "sfavorevole";
  else if (lower.starts_with("riservata")) classe = "riservata";
  else if (lower.starts_with("favorevole con monitoraggio")) classe = "favorevole con monitoraggio";
  return {classe, phrase};
}

namespace {

DecorsoCtx decorsoCtx(const std::vector<DiagnosiEntry>& entries, const ClinicalProfile& profile) {
  DecorsoCtx ctx;
  if (entries.empty()) return ctx;
  auto main = std::ranges::find_if(entries, [](const DiagnosiEntry& e) { return !e.IsAnamnesis; });
  // The decorso opens with the condition the diagnosi leads with, when that one is among them.
  if (const auto& first = engine::FactsOf(profile).Diagnosi.Invalidanti; !first.empty())
    if (auto lead = std::ranges::find_if(entries, [&](const DiagnosiEntry& e) {
          return !e.IsAnamnesis && e.Nome == first.front().Nome && first.front().Testo.starts_with(e.LabelProfilo);
        });
        lead != entries.end())
      main = lead;
  ctx.CondPrincipale = main != entries.end() ? *main : entries.front();
  // The severity word follows the grading the reports give before the catalogue's gravity; a
  // patient the reports grade fully autonomous gets no severity word from the catalogue alone.
  // A main condition the facts hold as history (every condition is) makes no clinical picture.
  // A grade the reports write below severe («moderata», «iniziale», CDR 2) is not raised to
  // severe by the catalogue's gravity of the disease.
  auto mainWrittenGrade = [&] {
    auto c = std::ranges::find(profile.Condizioni, ctx.CondPrincipale.Nome, &engine::ProfiloCondizione::Nome);
    return c == profile.Condizioni.end() ? 0 : writtenMildGrade(*c, profile);
  };
  // A tumour still treated in complete response, with no spread, is no severe picture by the
  // catalogue's gravity of cancers: the response the reports write is its grade.
  auto mainInCompleteResponse = [&] {
    return std::ranges::any_of(profile.Condizioni, [&](const engine::ProfiloCondizione& c) {
      return c.Nome == ctx.CondPrincipale.Nome && engine::NeoplasiaInRispostaCompleta(profile, c);
    });
  };
  const bool graded = gradedSevere(entries, profile);
  if (graded) ctx.QuadroClinico = "quadro clinico severo";
  else if (reportedAutonomous(profile) || ctx.CondPrincipale.IsAnamnesis || mainInCompleteResponse()) ctx.QuadroClinico = "";
  // The grade the main condition's own line writes comes first: the picture is said beside it and
  // never contradicts it.
  else if (int written = gradeOfTheLine(ctx.CondPrincipale) ? gradeOfTheLine(ctx.CondPrincipale) : mainWrittenGrade();
           written == 3)
    ctx.QuadroClinico = "quadro clinico severo";
  else if (written == 1) ctx.QuadroClinico = "";
  else if (written == 2) ctx.QuadroClinico = ctx.CondPrincipale.Gravity > 5 ? "quadro clinico di media gravita'" : "";
  else if (ctx.CondPrincipale.Gravity > 7) ctx.QuadroClinico = "quadro clinico severo";
  else if (ctx.CondPrincipale.Gravity > 5) ctx.QuadroClinico = "quadro clinico di media gravita'";
  // Unsure between a severe word and the autonomy the reports state: no word.
  if (ctx.QuadroClinico == "quadro clinico severo" && !graded && autonomousInWords(profile))
    ctx.QuadroClinico = "";
  // Each active condition carries the figures that grade it, as the profile records them.
  std::set<std::string> written;
  // Home oxygen listed as a condition of its own is not written again as a figure.
  if (std::ranges::any_of(entries, [](const DiagnosiEntry& e) { return e.Nome == "ossigenoterapia_domiciliare"; }))
    written.insert("ossigenoterapia");
  auto figures = [&](const DiagnosiEntry& e) {
    auto c = std::ranges::find(profile.Condizioni, e.Nome, &engine::ProfiloCondizione::Nome);
    return c == profile.Condizioni.end() ? std::string()
                                         : conditionFigures(*c, e.Label + " " + e.QualifierInline, profile, written);
  };
  // «In comorbidità con» joins diseases, never one disease's own parts: the manifestations of the
  // main condition's disease, and of each other active one, are written with it.
  // Two conditions may share a name (a liver and a bone metastasis): the main one is told apart
  // by its profile label, so the other is not lost with it.
  auto isMain = [&](const DiagnosiEntry& e) {
    return e.Nome == ctx.CondPrincipale.Nome && e.LabelProfilo == ctx.CondPrincipale.LabelProfilo;
  };
  std::vector<DiagnosiEntry> active;
  for (const auto& e : entries)
    if (!isMain(e) && !e.IsAnamnesis) active.push_back(e);
  // A main condition that is a manifestation of another active one (a hemiplegia of a stroke) is
  // written as that disease's part: the disease leads the sentence, with the same severity.
  if (!ctx.CondPrincipale.IsAnamnesis)
    if (auto owner = std::ranges::find_if(active, [&](const DiagnosiEntry& e) { return isPartOf(ctx.CondPrincipale, e); });
        owner != active.end()) {
      std::swap(ctx.CondPrincipale, *owner);
    }
  const bool strokeNamed = std::ranges::any_of(active, [](const DiagnosiEntry& e) { return text::Contains(text::ToLower(e.Label), "ictus"); });
  foldParts(ctx.CondPrincipale, active, !strokeNamed && !ctx.CondPrincipale.IsAnamnesis);
  // The main condition's figures, once it is the disease that leads and its parts are folded into
  // it: figures given to a part would be lost with the part's line, though said.
  // A main condition held as history but not over (a hearing loss the estimate cannot grade
  // without its thresholds) is still named with the measures the reports give of it.
  const auto mainCond = std::ranges::find(profile.Condizioni, ctx.CondPrincipale.Nome, &engine::ProfiloCondizione::Nome);
  const bool mainGoesOn = !ctx.CondPrincipale.IsAnamnesis ||
                          (mainCond != profile.Condizioni.end() && !engine::ConditionIsOver(*mainCond) &&
                           !engine::NeoplasiaConclusa(*mainCond));
  if (mainGoesOn)
    if (std::string f = figures(ctx.CondPrincipale); !f.empty()) {
      // A therapy in course says what a bare «in terapia» of the qualifier left open.
      std::string& q = ctx.CondPrincipale.QualifierInline;
      if (text::Contains(f, "in corso di")) {
        q = text::ReplaceAll(q, "in terapia", "");
        q = std::string(text::TrimSpace(q));
        while (!q.empty() && (q.back() == ',' || q.back() == ' ')) q.pop_back();
      }
      q += (q.empty() ? "(" : " (") + f + ")";
    }
  // A folded part that closed the label on its own parenthesis («… (MRC stadio G4)») and the
  // figures right after it are one parenthesis: «(MRC stadio G4; HbA1c 8,1%)».
  if (std::string& q = ctx.CondPrincipale.QualifierInline; ctx.CondPrincipale.Label.ends_with(")") && q.starts_with("(") &&
                                                           q.ends_with(")") && q.find('(', 1) == std::string::npos) {
    ctx.CondPrincipale.Label.insert(ctx.CondPrincipale.Label.size() - 1, "; " + q.substr(1, q.size() - 2));
    q.clear();
  }
  // Each disease takes its parts wherever they stand in the list, before it or after it; the list
  // keeps its order, every fold makes it shorter.
  for (bool folded = true; folded;) {
    folded = false;
    for (size_t i = 0; i < active.size() && !folded; ++i) {
      std::vector<DiagnosiEntry> others;
      for (size_t j = 0; j < active.size(); ++j)
        if (j != i) others.push_back(active[j]);
      DiagnosiEntry owner = active[i];
      foldParts(owner, others);
      if (others.size() + 1 == active.size()) continue;
      std::vector<DiagnosiEntry> rebuilt;
      size_t k = 0;
      for (size_t j = 0; j < active.size(); ++j) {
        if (j == i) rebuilt.push_back(owner);
        else if (k < others.size() && others[k].Nome == active[j].Nome && others[k].LabelProfilo == active[j].LabelProfilo)
          rebuilt.push_back(others[k++]);
      }
      active = std::move(rebuilt);
      folded = true;
    }
  }
  for (auto& e : active)
    if (ctx.Comorbidita.size() < kMaxComorbidita) {
      // The grade the reports write of a joint disease («di grado severo», «IV grado») is what
      // makes it weigh: the comorbidity says it as the diagnosi does, with the aids beside it.
      if (e.Nome == "gonartrosi_coxartrosi") {
        const std::string q = text::ToLower(e.QualifierInline), l = text::ToLower(e.Label);
        if (q.size() <= 24 && (text::Contains(q, "sever") || text::Contains(q, "grave")) && !text::Contains(l, "sever") &&
            !text::Contains(l, "grave"))
          e.Label += " " + std::string(text::TrimSpace(e.QualifierInline));
      }
      // A comorbidity's figures stay inside its list item.
      if (std::string f = figures(e); !f.empty()) {
        if (e.Label.ends_with(")")) e.Label.insert(e.Label.size() - 1, "; " + f);
        else e.Label += " (" + f + ")";
      }
      ctx.Comorbidita.push_back(std::move(e));
    }
  for (const auto& e : entries) {
    if (e.Nome == ctx.CondPrincipale.Nome || !e.IsAnamnesis) continue;
    if (ctx.CondMinori.size() < kMaxCondMinori) ctx.CondMinori.push_back(e);
  }
  std::set<std::string> classesTaken;
  for (const auto& d : profile.FarmaciDettaglio) {
    if (ctx.TerapieAttiveDecorso.size() == kMaxTerapie) break;
    if (keyTherapyClasses().contains(d.Classe) && !written.contains(d.Classe) && classesTaken.insert(d.Classe).second)
      ctx.TerapieAttiveDecorso.push_back({d.Classe, d.Farmaco});
  }
  // A therapy the reports name without a drug detail (insulin written as «insulina glargine»
  // in a visit's therapy line) is as current as one with it.
  for (const auto& t : profile.Terapie) {
    if (ctx.TerapieAttiveDecorso.size() == kMaxTerapie) break;
    // Only a therapy with its drugs named: a class alone may be one the report rules out.
    if (t.Farmaci.empty()) continue;
    const std::string& cls = t.Classe.empty() ? t.Nome : t.Classe;
    if (keyTherapyClasses().contains(cls) && !written.contains(cls) && classesTaken.insert(cls).second)
      ctx.TerapieAttiveDecorso.push_back({cls, ""});
  }
  // A value a condition's figures already give is not listed again among the recent values.
  for (const auto& v : engine::FactsOf(profile).LabEvidenziati)
    if (!written.contains(text::ToLower(v.Nome))) ctx.LabValuesRecenti.push_back({v.Nome, v.Valore, v.Unita, v.InOssigeno});
  ctx.ScoreClinici = documentedScores(entries, profile);
  // A scale the condition lines or the recent values already state (the main condition's «NYHA
  // III, FE 28%», an eGFR the KDIGO stage only restates) is not listed again: said twice it
  // reads as two findings, and an older class beside the newer one contradicts it.
  std::string said = " " + ctx.CondPrincipale.Label + " " + ctx.CondPrincipale.QualifierInline + " ";
  for (const auto* list : {&ctx.Comorbidita, &ctx.CondMinori})
    for (const auto& e : *list) said += e.Label + " " + e.QualifierInline + " ";
  for (const auto& v : ctx.LabValuesRecenti) said += v.Nome + " ";
  said = text::ToLower(said);
  for (char& ch : said)
    if (ch == '(' || ch == ')' || ch == ',' || ch == ';' || ch == ':') ch = ' ';
  std::erase_if(ctx.ScoreClinici, [&](const ScoreSummary& s) { return scaleAlreadySaid(s.Sigla, said); });
  // The reports' own functional findings, dated; the structured records' scales after them.
  auto findings = engine::ExtractFunctionalStatus(profile);
  // The home oxygen a condition's figures already give is not said again.
  if (written.contains("ossigeno nelle figure"))
    std::erase_if(findings, [](const engine::FunctionalFinding& f) { return f.Scale == "ossigeno"; });
  std::erase_if(findings, [&](const engine::FunctionalFinding& f) { return written.contains("funzionale " + f.Scale); });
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
  // The prognosis names its condition as the lines do: the class without its month, and no
  // course word after a figure («FE 42% cronico»).
  ctx.PrognosiTesto = withEdss(withNyha(ctx.PrognosiTesto, undatedWritten(latestNyhaWritten(profile))),
                               undatedWritten(latestEdssWritten(profile)));
  static const RE2 kCourseAfterFigure(R"((\d%?|\b[IV]{1,3})\s+cronic[oaie]\b)");
  RE2::GlobalReplace(&ctx.PrognosiTesto, kCourseAfterFigure, "\\1");
  // A dated class inside the sentence's own brackets: «(NYHA III (02/2026))» → «(NYHA III del 02/2026)».
  static const RE2 nested(R"(\(([^()]*?)\s*\((\d{2}/\d{4})\)\))");
  RE2::GlobalReplace(&ctx.PrognosiTesto, nested, R"((\1 del \2))");
  return ctx;
}

}  // namespace

DecorsoCtx buildDecorsoCtx(const std::vector<DiagnosiEntry>& entries, const ClinicalProfile& profile) {
  return engine::WithCertificateFacts(profile, [&](const ClinicalProfile& p) { return decorsoCtx(entries, p); });
}

}  // namespace breluna::compose
