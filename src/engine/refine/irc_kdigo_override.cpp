#include "engine/refine/irc_kdigo_override.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "common/regex_scan.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {
constexpr const char* kExplicit = R"((?i)\b(?:kdigo|stadio|tipo|classe)\s*:?\s*(G\s?[1-5]\s?[ab]?)\b)";
// A kidney disease as a report writes it: a renal word alone (a filtrate, a creatinine, a renal
// clinic) names none.
constexpr const char* kKidneyDisease =
    R"((?i)(?:insufficienza\s+renale|malattia\s+renale|\birc\b|\bmrc\b|\bckd(?:$|[^\w-])|nefropati|nefroangiosclerosi|)"
    R"(glomerulonefrit|glomerulopati|rene\s+policistic|reni\s+policistic|policistosi\s+renale|dialisi|dialitic))";
constexpr const char* kArabic = R"((?i)\b(?:stadio\s*([1-5])|([1-5])\s*[°ºo]?\s*stadio)\b)";
constexpr const char* kEGFR = R"((?i)(?:e[-]?gfr|gfr|filtrato\s+(?:glomerulare|stimato))[^\d\n]{0,40}(\d{1,3}(?:[.,]\d+)?)\s*(?:ml/min)?)";
constexpr const char* kLabelG = R"(\bG[1-5][ab]?\b)";
constexpr const char* kLabelRoman = R"((?i)\bstadio\s+(I{1,3}|IV|V)\b)";
constexpr const char* kLabelArabic = R"((?i)\bstadio\s+([1-5])\b)";
constexpr const char* kLabelDialysis = R"((?i)dialisi|dialitic)";
constexpr const char* kLabelSeverity = R"((?i)\s*\((?:lieve|moderata|grave|severa)\))";
constexpr int kWindow = 120;

struct Expressions {
  std::unique_ptr<RE2> explicitStage, kidneyDisease, arabic, egfr, labelG, labelRoman, labelArabic, labelDialysis,
      labelSeverity;
};
Expressions& re() {
  static Expressions e;
  return e;
}

bool ready() { return re().explicitStage != nullptr; }

// The report's own kidney disease: the places where it writes one of the patient's.
std::vector<Menzione> kidneyDiseaseOf(const RefertoAnnotato& r) {
  std::vector<Menzione> out = OccorrenzeRe(r, *re().kidneyDisease);
  std::erase_if(out, [](const Menzione& m) { return !DelPaziente(m); });
  return out;
}

// A stage counts for a kidney disease of the patient's the report writes in the stage's sentence,
// or within kWindow bytes when the sentence quotes no filtrate: a stage beside an eGFR alone
// («eGFR 74, classe G2») is the filtrate's category, no disease's stage.
bool stagesAKidneyDisease(const Menzione& stage, const std::vector<Menzione>& disease) {
  const bool quotesFiltrate = RE2::PartialMatch(text::ToLower(stage.Frase), *re().egfr);
  for (const auto& k : disease) {
    if (k.FraseInizio == stage.FraseInizio) return true;
    const size_t gap = k.Fine <= stage.Inizio   ? stage.Inizio - k.Fine
                       : k.Inizio >= stage.Fine ? k.Inizio - stage.Fine
                                                : 0;
    if (!quotesFiltrate && gap <= static_cast<size_t>(kWindow)) return true;
  }
  return false;
}

// Every match of the expression in the report the record states of the patient (present or
// past), with its groups, in text order.
template <class F>
void forEachPatientMatch(const RefertoAnnotato& r, const RE2& expr, F&& f) {
  const std::string lines = RigheDelReferto(r);
  if (lines.empty()) return;
  std::vector<std::vector<std::string>> groups;
  std::vector<std::pair<size_t, size_t>> spans;
  regex::ForEachMatch(expr, lines, [&](std::span<const std::string_view> m) {
    const size_t at = static_cast<size_t>(m[0].data() - lines.data());
    spans.emplace_back(at, at + m[0].size());
    std::vector<std::string> g;
    for (auto piece : m) g.emplace_back(piece.data() ? std::string(piece) : std::string());
    groups.push_back(std::move(g));
  });
  if (spans.empty()) return;
  const std::vector<Menzione> said = MenzioniAlle(r, spans, "lab");
  for (size_t i = 0; i < said.size() && i < groups.size(); ++i)
    if (DelPaziente(said[i])) f(groups[i], said[i]);
}

bool lowStage(const std::string& s) { return s.empty() || s == "G1" || s == "G2"; }

// «EGFR» is also the gene of a lung cancer's molecular profile: «EGFR mutato (delezione esone 19)»
// quotes an exon, no filtrate of 19 ml/min.
bool namesTheGene(std::string_view match) {
  static constexpr std::string_view kGeneWords[] = {"mutat", "mutazion", "wild", "wt ",      "esone", "exon",
                                                    "delezion", "inserzion", "l858", "t790", "amplific", "riarrang"};
  const std::string lower = text::ToLower(match);
  return std::ranges::any_of(kGeneWords, [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}
}  // namespace

startup::LoadResult initIRCKDIGOOverride() {
  Expressions e;
  const std::pair<const char*, std::unique_ptr<RE2>*> all[] = {
      {kExplicit, &e.explicitStage},   {kKidneyDisease, &e.kidneyDisease}, {kArabic, &e.arabic},
      {kEGFR, &e.egfr},                {kLabelG, &e.labelG},               {kLabelRoman, &e.labelRoman},
      {kLabelArabic, &e.labelArabic}, {kLabelDialysis, &e.labelDialysis}, {kLabelSeverity, &e.labelSeverity}};
  for (auto [src, dst] : all) {
    *dst = std::make_unique<RE2>(src, RE2::Quiet);
    if (!(*dst)->ok()) return startup::StopStart(Errorf("irc_kdigo_override: %s: %s", src, (*dst)->error()));
  }
  re() = std::move(e);
  return startup::TableSizes{};
}

int kdigoRank(std::string_view stage) {
  std::string s;
  for (char c : stage)
    if (c != ' ' && c != '\t') s.push_back(c);
  s = text::AsciiUpper(s);
  static const std::pair<const char*, int> ranks[] = {{"G1", 1}, {"G2", 2}, {"G3A", 3}, {"G3B", 4}, {"G4", 5}, {"G5", 6}};
  for (auto [k, r] : ranks)
    if (s == k) return r;
  return 0;
}

std::pair<std::string, bool> kdigoEsplicitoDaDocs(const ClinicalProfile& profile) {
  if (!ready()) return {"", false};
  struct Hit {
    std::string stage;
    Time date;
  };
  std::optional<Hit> best;
  for (const auto& r : profile.Referti) {
    const std::vector<Menzione> disease = kidneyDiseaseOf(r);
    if (disease.empty()) continue;
    forEachPatientMatch(r, *re().explicitStage, [&](const std::vector<std::string>& m, const Menzione& said) {
      if (!stagesAKidneyDisease(said, disease)) return;
      std::string stage;
      for (char c : m[1])
        if (!std::isspace(static_cast<unsigned char>(c))) stage.push_back(c);
      stage = text::AsciiUpper(stage);
      if (stage.size() == 3) stage[2] = static_cast<char>(std::tolower(static_cast<unsigned char>(stage[2])));
      Hit h{stage, r.Data};
      if (!best) {
        best = h;
        return;
      }
      bool hDated = !IsZero(h.date), bDated = !IsZero(best->date);
      bool replace = (hDated && bDated && h.date > best->date) || (hDated && !bDated);
      bool sameFooting = (hDated && bDated && h.date == best->date) || (!hDated && !bDated);
      if (replace || (sameFooting && kdigoRank(h.stage) > kdigoRank(best->stage))) best = h;
    });
  }
  return best ? std::pair{best->stage, true} : std::pair{std::string{}, false};
}

std::string renalArabicStageCap(const ClinicalProfile& profile) {
  if (!ready()) return "";
  int highest = 0;
  for (const auto& r : profile.Referti) {
    const std::vector<Menzione> disease = kidneyDiseaseOf(r);
    if (disease.empty()) continue;
    forEachPatientMatch(r, *re().arabic, [&](const std::vector<std::string>& m, const Menzione& said) {
      std::string_view g = !m[1].empty() ? m[1] : m[2];
      int n = g.empty() ? 0 : g[0] - '0';
      if (n >= 3 && n <= 5 && stagesAKidneyDisease(said, disease)) highest = std::max(highest, n);
    });
  }
  return highest == 3 ? "G3b" : highest == 4 ? "G4" : highest == 5 ? "G5" : "";
}

double minEGFRFromDocs(const ClinicalProfile& profile) {
  if (!ready()) return 0;
  double lowest = 0;
  for (const auto& r : profile.Referti) {
    forEachPatientMatch(r, *re().egfr, [&](const std::vector<std::string>& m, const Menzione&) {
      if (namesTheGene(m[0])) return;
      auto v = text::ParseDecimal(text::ReplaceAll(m[1], ",", "."));
      if (!v || *v < 5 || *v > 200) return;
      if (lowest == 0 || *v < lowest) lowest = *v;
    });
  }
  return lowest;
}

void applyKDIGOStadio(ClinicalProfile& profile, const std::string& stage, bool explicitStage) {
  if (stage.empty()) return;
  auto& scores = profile.ScoreClinici;
  if (!explicitStage) {
    if (auto it = scores.find("KDIGO"); it != scores.end() && !lowStage(it->second.Stadio)) return;
    scores["KDIGO"] = ScoreClinico{.Nome = "KDIGO", .Stadio = stage, .Origine = "calcolato_lab"};
    return;
  }
  scores["KDIGO"] = ScoreClinico{.Nome = "KDIGO", .Stadio = stage, .Origine = "misurato"};
  if (!ready()) return;
  for (auto& c : profile.Condizioni) {
    if (c.Nome != "irc" && !c.CodiceICD9.starts_with("585")) continue;
    if (RE2::PartialMatch(c.Label, *re().labelG)) {
      RE2::GlobalReplace(&c.Label, *re().labelG, stage);
    } else if (RE2::PartialMatch(c.Label, *re().labelRoman)) {
      RE2::GlobalReplace(&c.Label, *re().labelRoman, "stadio " + stage);
    } else {
      while (!c.Label.empty() && (c.Label.back() == ' ' || c.Label.back() == '.')) c.Label.pop_back();
      c.Label += " stadio " + stage;
    }
    c.Modifiers.Stadio = stage;
    accordaStadioRenale(profile, c);
  }
}

namespace {
// The stage number 1-5 the label writes, 0 when none.
int labelStageNumber(std::string_view label) {
  re2::StringPiece m;
  if (re().labelG->Match(label, 0, label.size(), RE2::UNANCHORED, &m, 1)) return m[1] - '0';  // «G4»: the digit
  std::string roman;
  if (RE2::PartialMatch(label, *re().labelRoman, &roman)) {
    roman = text::AsciiUpper(roman);
    return roman == "I" ? 1 : roman == "II" ? 2 : roman == "III" ? 3 : roman == "IV" ? 4 : 5;
  }
  std::string arabic;
  if (RE2::PartialMatch(label, *re().labelArabic, &arabic)) return arabic[0] - '0';
  return 0;
}
}  // namespace

std::string codiceDaStadioRenale(std::string_view label) {
  if (!ready()) return "";
  if (RE2::PartialMatch(label, *re().labelDialysis)) return "585.6";
  const int n = labelStageNumber(label);
  return n == 0 ? "" : "585." + std::to_string(n);
}

void accordaStadioRenale(ClinicalProfile& profile, ProfiloCondizione& c) {
  // A code of another family (a hypertensive or diabetic kidney disease) names the cause too and
  // is kept as it is.
  if (!ready() || (c.Nome != "irc" && !c.CodiceICD9.starts_with("585"))) return;
  if (!c.CodiceICD9.empty() && !c.CodiceICD9.starts_with("585")) return;
  const std::string code = codiceDaStadioRenale(c.Label);
  if (code.empty()) return;
  // A bracketed severity word belongs to one stage: «stadio G4 (moderata)» says two things.
  if (code != "585.6") {
    const int n = code.back() - '0';
    const char* word = n == 2 ? " (lieve)" : n == 3 ? " (moderata)" : n == 4 ? " (grave)" : "";
    RE2::Replace(&c.Label, *re().labelSeverity, word);
  }
  const std::string former = c.CodiceICD9;
  c.CodiceICD9 = code;
  const bool formerHeld = std::any_of(profile.Condizioni.begin(), profile.Condizioni.end(),
                                      [&](const ProfiloCondizione& o) { return &o != &c && o.CodiceICD9 == former; });
  for (auto& k : profile.CodiciICD9)
    if (k.Codice == former && !formerHeld) {
      k.Codice = code;
      k.Descrizione = c.Label;
    }
}

bool FiltratoSuperato(Time egfr, Time creatinina) {
  return !IsZero(egfr) && !IsZero(creatinina) && creatinina > egfr + std::chrono::days(365);
}

void ApplyKDIGOToIRCLabel(ClinicalProfile* profile) {
  if (!profile) return;
  if (auto [stage, found] = kdigoEsplicitoDaDocs(*profile); found) {
    applyKDIGOStadio(*profile, stage, true);
    return;
  }
  std::string stage;
  if (auto it = profile->ScoreClinici.find("KDIGO"); it != profile->ScoreClinici.end()) stage = it->second.Stadio;
  // The lowest filtrate the reports write dates from a year a newer creatinine has superseded: no
  // stage is read from it.
  Time egfrDay{}, creatininaDay{};
  for (const auto& v : profile->ValoriLab) {
    if (v.Nome == "eGFR") egfrDay = std::max(egfrDay, v.Data);
    if (v.Nome == "creatinina") creatininaDay = std::max(creatininaDay, v.Data);
  }
  if (lowStage(stage) && !FiltratoSuperato(egfrDay, creatininaDay)) {
    double x = minEGFRFromDocs(*profile);
    if (x > 0 && x < 60) stage = x >= 45 ? "G3a" : x >= 30 ? "G3b" : x >= 15 ? "G4" : "G5";
  }
  std::string cap = renalArabicStageCap(*profile);
  if (!cap.empty() && kdigoRank(cap) < kdigoRank(stage)) stage = cap;
  if (!lowStage(stage)) applyKDIGOStadio(*profile, stage, false);
}

}  // namespace breluna::engine
