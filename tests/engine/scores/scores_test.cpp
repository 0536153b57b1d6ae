#include "engine/scores/scores.h"

#include <gtest/gtest.h>

#include <optional>

namespace breluna::engine {
namespace {

struct In {
  std::vector<std::string> conds;
  std::map<std::string, std::string> labs;  // name -> value text
  int eta = 0;
  std::string sesso;
  FarmaciEmorragici farmaci;
  std::optional<LifestyleProfile> lifestyle;
};

std::map<std::string, ScoreClinico> Scores(const In& in) {
  std::map<std::string, ProfiloValore> labs;
  for (const auto& [nome, valore] : in.labs) labs[nome] = ProfiloValore{.Nome = nome, .Valore = valore};
  std::map<std::string, bool> conds;
  for (const auto& c : in.conds) conds[c] = true;
  return CalcolaScoreEstesi(labs, conds, in.lifestyle, in.eta, in.sesso, in.farmaci);
}

struct Want {
  double valore;
  std::string stadio;
  std::string descrizione;           // checked when not empty
  std::vector<std::string> fattori;  // always checked
  std::string origine;               // checked when not empty
};

struct Case {
  const char* what;
  In in;
  std::string key;
  std::optional<Want> want;  // absent: the score is not produced
};

void Check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto scores = Scores(c.in);
    auto it = scores.find(c.key);
    if (!c.want) {
      EXPECT_TRUE(it == scores.end()) << c.key << " produced: " << it->second.Descrizione;
      continue;
    }
    ASSERT_NE(it, scores.end()) << c.key << " missing";
    const ScoreClinico& s = it->second;
    EXPECT_DOUBLE_EQ(s.Valore, c.want->valore);
    EXPECT_EQ(s.Stadio, c.want->stadio);
    if (!c.want->descrizione.empty()) {
      EXPECT_EQ(s.Descrizione, c.want->descrizione);
    }
    EXPECT_EQ(s.Fattori, c.want->fattori);
    if (!c.want->origine.empty()) {
      EXPECT_EQ(s.Origine, c.want->origine);
    }
  }
}

LifestyleProfile Habits(std::string alcol, std::string sostanze) {
  LifestyleProfile l;
  l.Alcol.Status = std::move(alcol);
  l.Sostanze.Status = std::move(sostanze);
  return l;
}

const std::vector<std::string> kFA = {"fibrillazione_atriale"};
const FarmaciEmorragici kVKA{.AntagonistaVitK = true};
const FarmaciEmorragici kAntiaggregante{.AntiaggreganteOFans = true};

TEST(ScoreEstesi, ChaDsVasc) {
  const std::string basso = "Rischio tromboembolico basso, anticoagulazione non indicata";
  const std::string intermedio = "Rischio tromboembolico intermedio, considerare anticoagulazione";
  Check({
      {"man of 60", {.conds = kFA, .eta = 60, .sesso = "M"}, "CHA2DS2-VASc",
       Want{0, "Basso", "CHA₂DS₂-VASc 0/9: " + basso, {}, "inferito_diagnosi"}},
      {"age and sex missing", {.conds = kFA}, "CHA2DS2-VASc",
       Want{0, "Basso", "CHA₂DS₂-VASc 0/9 (parziale: età/sesso non disponibili): " + basso, {}}},
      {"age missing", {.conds = kFA, .sesso = "M"}, "CHA2DS2-VASc",
       Want{0, "Basso", "CHA₂DS₂-VASc 0/9 (parziale: età non disponibile): " + basso, {}}},
      {"sex missing", {.conds = kFA, .eta = 50}, "CHA2DS2-VASc",
       Want{0, "Basso", "CHA₂DS₂-VASc 0/9 (parziale: sesso non disponibile): " + basso, {}}},
      {"woman of 75: band without the sex point", {.conds = kFA, .eta = 75, .sesso = "F"}, "CHA2DS2-VASc",
       Want{3, "Alto", "CHA₂DS₂-VASc 3/9: Rischio tromboembolico elevato, anticoagulazione raccomandata",
            {"A2=2 età 75≥75", "Sc=1 sesso femminile"}}},
      {"woman of 65", {.conds = kFA, .eta = 65, .sesso = "F"}, "CHA2DS2-VASc",
       Want{2, "Intermedio", "CHA₂DS₂-VASc 2/9: " + intermedio, {"A=1 età 65 (65-74)", "Sc=1 sesso femminile"}}},
      {"woman of 60: the sex point alone is low risk", {.conds = kFA, .eta = 60, .sesso = "F"}, "CHA2DS2-VASc",
       Want{1, "Basso", "CHA₂DS₂-VASc 1/9: " + basso, {"Sc=1 sesso femminile"}}},
      {"man of 65", {.conds = kFA, .eta = 65, .sesso = "M"}, "CHA2DS2-VASc",
       Want{1, "Intermedio", "", {"A=1 età 65 (65-74)"}}},
      {"lower-case f is not female and not missing", {.conds = kFA, .eta = 70, .sesso = "f"}, "CHA2DS2-VASc",
       Want{1, "Intermedio", "CHA₂DS₂-VASc 1/9: " + intermedio, {"A=1 età 70 (65-74)"}}},
      {"every item, in order",
       {.conds = {"fibrillazione_atriale", "scompenso_cardiaco", "cardiopatia_ipertensiva", "diabete_secondario",
                  "attacco_ischemico_transitorio", "stenosi_carotidea"},
        .eta = 80,
        .sesso = "F"},
       "CHA2DS2-VASc",
       Want{9, "Alto", "",
            {"C=1 scompenso", "H=1 ipertensione", "A2=2 età 80≥75", "D=1 diabete", "S2=2 ictus/TIA", "V=1 vasculopatia",
             "Sc=1 sesso femminile"}}},
      {"a systemic embolism counts as a stroke", {.conds = {"fibrillazione_atriale", "embolia_arteriosa"}, .eta = 50,
       .sesso = "M"}, "CHA2DS2-VASc", Want{2, "Alto", "", {"S2=2 ictus/TIA"}}},
      {"a chronic vascular encephalopathy is no stroke", {.conds = {"fibrillazione_atriale", "encefalopatia_vascolare"},
       .eta = 50, .sesso = "M"}, "CHA2DS2-VASc", Want{0, "Basso", "", {}}},
      {"a diabetic retinopathy is a diabetes", {.conds = {"fibrillazione_atriale", "retinopatia_diabetica"}, .eta = 50,
       .sesso = "M"}, "CHA2DS2-VASc", Want{1, "Intermedio", "", {"D=1 diabete"}}},
      {"a retinopathy of no stated cause is not", {.conds = {"fibrillazione_atriale", "retinopatia"}, .eta = 50,
       .sesso = "M"}, "CHA2DS2-VASc", Want{0, "Basso", "", {}}},
      {"no atrial fibrillation", {.conds = {"scompenso_cardiaco", "ictus"}, .eta = 80, .sesso = "F"}, "CHA2DS2-VASc",
       std::nullopt},
  });
  // A name that maps to false does not count as present.
  std::map<std::string, bool> off = {{"fibrillazione_atriale", false}};
  auto scores = CalcolaScoreEstesi({}, off, std::nullopt, 80, "F");
  EXPECT_FALSE(scores.contains("CHA2DS2-VASc"));
  EXPECT_FALSE(scores.contains("HAS-BLED"));
}

TEST(ScoreEstesi, HasBled) {
  Check({
      {"man of 60", {.conds = kFA, .eta = 60, .sesso = "M"}, "HAS-BLED",
       Want{0, "Basso", "HAS-BLED 0/9: Rischio emorragico basso", {}, "inferito_proxy"}},
      {"age missing, sex plays no part", {.conds = kFA}, "HAS-BLED",
       Want{0, "Basso", "HAS-BLED 0/9 (parziale: età non disponibile): Rischio emorragico basso", {}}},
      {"age 65: no E", {.conds = kFA, .eta = 65}, "HAS-BLED", Want{0, "Basso", "", {}}},
      {"age 66: E", {.conds = kFA, .eta = 66}, "HAS-BLED", Want{1, "Basso", "", {"E=1 eta' 66 >65"}}},
      // H is uncontrolled pressure: a treated hypertension at target, or one without a reading,
      // is not.
      {"hypertension at 160: not uncontrolled",
       {.conds = {"fibrillazione_atriale", "ipertensione"}, .labs = {{"PA_sistolica", "160"}}, .eta = 50}, "HAS-BLED",
       Want{0, "Basso", "", {}}},
      {"hypertensive heart disease at 128 systolic",
       {.conds = {"fibrillazione_atriale", "cardiopatia_ipertensiva"}, .labs = {{"PA_sistolica", "128"}}, .eta = 50},
       "HAS-BLED", Want{0, "Basso", "", {}}},
      {"hypertension without a reading", {.conds = {"fibrillazione_atriale", "ipertensione"}, .eta = 50}, "HAS-BLED",
       Want{0, "Basso", "", {}}},
      {"pressure 170: H from the pressure, once",
       {.conds = {"fibrillazione_atriale", "ipertensione"}, .labs = {{"PA_sistolica", "170"}}, .eta = 50}, "HAS-BLED",
       Want{1, "Basso", "", {"H=1 PA 170 mmHg >160"}}},
      {"INR 1,9 on a VKA", {.conds = kFA, .labs = {{"INR", "1,9"}}, .eta = 50, .farmaci = kVKA}, "HAS-BLED",
       Want{1, "Basso", "", {"L=1 INR 1.90 labile"}}},
      {"INR 1,9 without a VKA", {.conds = kFA, .labs = {{"INR", "1,9"}}, .eta = 50}, "HAS-BLED",
       Want{0, "Basso", "", {}}},
      {"INR 2 on a VKA", {.conds = kFA, .labs = {{"INR", "2"}}, .eta = 50, .farmaci = kVKA}, "HAS-BLED",
       Want{0, "Basso", "", {}}},
      {"INR 3 on a VKA", {.conds = kFA, .labs = {{"INR", "3"}}, .eta = 50, .farmaci = kVKA}, "HAS-BLED",
       Want{0, "Basso", "", {}}},
      {"INR 0 on a VKA", {.conds = kFA, .labs = {{"INR", "0"}}, .eta = 50, .farmaci = kVKA}, "HAS-BLED",
       Want{0, "Basso", "", {}}},
      {"INR unreadable", {.conds = kFA, .labs = {{"INR", "n.d."}}, .eta = 50, .farmaci = kVKA}, "HAS-BLED",
       Want{0, "Basso", "", {}}},
      {"drugs: substances do not count, antiplatelets do",
       {.conds = kFA, .eta = 50, .farmaci = kAntiaggregante, .lifestyle = Habits("no", "attivo")}, "HAS-BLED",
       Want{1, "Basso", "", {"D=1 antiaggreganti/FANS"}}},
      {"alcohol in use", {.conds = kFA, .eta = 50, .lifestyle = Habits("attivo", "")}, "HAS-BLED",
       Want{1, "Basso", "", {"D=1 alcol attivo"}}},
      {"past alcohol use", {.conds = kFA, .eta = 50, .lifestyle = Habits("pregresso", "")}, "HAS-BLED",
       Want{0, "Basso", "", {}}},
      {"two points", {.conds = {"fibrillazione_atriale", "irc", "anemia"}, .labs = {{"creatinina", "2,6"}}, .eta = 50},
       "HAS-BLED", Want{2, "Intermedio", "HAS-BLED 2/9: Rischio emorragico moderato, monitoraggio raccomandato",
            {"A=1 IRC (creatinina 2.6 mg/dl)", "B=1 sanguinamento/anemia"}}},
      // A kidney disease is abnormal renal function only on dialysis or at a creatinine of 2.26.
      {"a kidney disease at creatinine 1.8", {.conds = {"fibrillazione_atriale", "irc"}, .labs = {{"creatinina", "1,8"}},
       .eta = 50}, "HAS-BLED", Want{0, "Basso", "", {}}},
      {"a kidney disease without a creatinine", {.conds = {"fibrillazione_atriale", "nefropatia_diabetica"}, .eta = 50},
       "HAS-BLED", Want{0, "Basso", "", {}}},
      {"every item, in order",
       {.conds = {"fibrillazione_atriale", "dialisi", "encefalopatia_epatica", "emorragia_cerebrale",
                  "anemia_aplastica"},
        .labs = {{"PA_sistolica", "180"}, {"INR", "4,2"}},
        .eta = 70,
        .farmaci = {.AntagonistaVitK = true, .AntiaggreganteOFans = true},
        .lifestyle = Habits("attivo", "attivo")},
       "HAS-BLED",
       Want{9, "Alto", "HAS-BLED 9/9: Rischio emorragico elevato, cautela con anticoagulazione",
            {"H=1 PA 180 mmHg >160", "A=1 IRC (dialisi)", "A=1 epatopatia", "S=1 ictus", "B=1 sanguinamento/anemia",
             "L=1 INR 4.20 labile", "E=1 eta' 70 >65", "D=1 alcol attivo", "D=1 antiaggreganti/FANS"}}},
      {"no atrial fibrillation", {.conds = {"irc", "anemia"}, .eta = 80}, "HAS-BLED", std::nullopt},
  });
}

TEST(ScoreEstesi, Charlson) {
  Check({
      {"age 60 alone", {.conds = kFA, .eta = 60, .sesso = "M"}, "Charlson",
       Want{2, "Basso", "Charlson CCI 2: Basso carico di comorbidita'", {"Eta' 60 (60-69) +2"}, "inferito_diagnosi"}},
      {"age missing, no condition", {.conds = kFA}, "Charlson", std::nullopt},
      {"under 50, no condition", {.eta = 49}, "Charlson", std::nullopt},
      {"age 50", {.eta = 50}, "Charlson", Want{1, "Basso", "", {"Eta' 50 (50-59) +1"}}},
      {"age 79", {.eta = 79}, "Charlson", Want{3, "Moderato", "", {"Eta' 79 (70-79) +3"}}},
      {"age 80", {.eta = 80}, "Charlson", Want{4, "Moderato", "", {"Eta' 80 (>=80) +4"}}},
      {"liver: the severe tier replaces the mild", {.conds = {"epatite_cronica", "cirrosi_epatica"}}, "Charlson",
       Want{3, "Moderato", "Charlson CCI 3: Comorbidita' moderata, impatto su prognosi e autonomia",
            {"Epatopatia moderata-severa +3"}}},
      {"chronic hepatitis is mild liver disease", {.conds = {"epatite_cronica"}}, "Charlson",
       Want{1, "Basso", "", {"Epatopatia lieve +1"}}},
      // A fatty liver is no liver disease of the index, a mild cognitive impairment no dementia.
      {"fatty liver alone", {.conds = {"steatosi_epatica"}}, "Charlson", std::nullopt},
      {"mild cognitive impairment at 72", {.conds = {"deterioramento_cognitivo"}, .eta = 72}, "Charlson",
       Want{3, "Moderato", "", {"Eta' 72 (70-79) +3"}}},
      {"dementia at 72", {.conds = {"demenza"}, .eta = 72}, "Charlson",
       Want{4, "Moderato", "", {"Demenza +1", "Eta' 72 (70-79) +3"}}},
      // A complication named as diabetic is the diabetes with its organ damage, once; the renal
      // item is a chronic kidney disease of its own.
      {"diabetic nephropathy alone", {.conds = {"nefropatia_diabetica"}}, "Charlson",
       Want{2, "Basso", "", {"Diabete con complicanze +2"}}},
      {"diabetic neuropathy beside a kidney disease", {.conds = {"polineuropatia_diabetica", "irc"}}, "Charlson",
       Want{4, "Moderato", "", {"Nefropatia +2", "Diabete con complicanze +2"}}},
      {"a neuropathy of no stated cause without diabetes", {.conds = {"polineuropatia"}}, "Charlson", std::nullopt},
      {"diabetes with complications replaces diabetes", {.conds = {"diabete_tipo2", "retinopatia"}}, "Charlson",
       Want{2, "Basso", "", {"Diabete con complicanze +2"}}},
      {"secondary diabetes has no complicated tier", {.conds = {"diabete_secondario", "retinopatia"}}, "Charlson",
       Want{1, "Basso", "", {"Diabete +1"}}},
      {"metastases replace the solid tumour", {.conds = {"neoplasia_attiva", "neoplasia_metastatica"}}, "Charlson",
       Want{6, "Alto",
            "Charlson CCI 6: Elevato carico di comorbidita', riduzione significativa della sopravvivenza attesa",
            {"Metastasi +6"}}},
      {"non-melanoma skin cancer does not count", {.conds = {"carcinoma_cutaneo"}, .eta = 40}, "Charlson",
       std::nullopt},
      {"groups in table order, then age",
       {.conds = {"nefropatia_diabetica", "demenza", "scompenso_cardiaco", "diabete_tipo1", "linfoma", "irc"}, .eta = 85},
       "Charlson",
       Want{12, "Molto alto", "Charlson CCI 12: Comorbidita' molto elevata, prognosi severa",
            {"Scompenso cardiaco +1", "Demenza +1", "Nefropatia +2", "Diabete con complicanze +2", "Linfoma +2",
             "Eta' 85 (>=80) +4"}}},
  });
}

TEST(ScoreEstesi, Fib4AndApri) {
  const std::vector<std::string> liver = {"epatite_c"};
  Check({
      {"liver values without a liver condition", {.labs = {{"AST", "80"}, {"ALT", "25"}, {"piastrine", "100"}}, .eta = 60},
       "FIB-4", std::nullopt},
      {"age missing: 65 in its place",
       {.conds = liver, .labs = {{"AST", "40"}, {"ALT", "25"}, {"piastrine", "200"}}}, "FIB-4",
       Want{2.6, "Indeterminato", "FIB-4 2.60 (età proxy 65aa): Fibrosi epatica possibile, approfondimento consigliato",
            {}, "inferito_proxy"}},
      {"the band reads the unrounded value",
       {.conds = liver, .labs = {{"AST", "53,48"}, {"ALT", "100"}, {"piastrine", "100"}}, .eta = 50}, "FIB-4",
       Want{2.67, "F3-F4", "FIB-4 2.67: Fibrosi epatica avanzata o cirrosi probabile", {}, "calcolato_lab"}},
      {"exactly 2.67", {.conds = liver, .labs = {{"AST", "30"}, {"ALT", "100"}, {"piastrine", "100"}}, .eta = 89},
       "FIB-4", Want{2.67, "Indeterminato", "", {}}},
      {"exactly 1.3", {.conds = liver, .labs = {{"AST", "20"}, {"ALT", "100"}, {"piastrine", "100"}}, .eta = 65},
       "FIB-4", Want{1.3, "Indeterminato", "", {}}},
      {"low", {.conds = liver, .labs = {{"AST", "20"}, {"ALT", "25"}, {"piastrine", "250"}}, .eta = 40}, "FIB-4",
       Want{0.64, "F0-F1", "FIB-4 0.64: Fibrosi epatica assente o minima", {}}},
      {"ALT missing", {.conds = liver, .labs = {{"AST", "40"}, {"piastrine", "200"}}, .eta = 40}, "FIB-4", std::nullopt},
      {"APRI without ALT", {.conds = liver, .labs = {{"AST", "40"}, {"piastrine", "200"}}}, "APRI",
       Want{0.5, "Indeterminato", "APRI 0.50: Fibrosi possibile, indagine aggiuntiva raccomandata", {}, "calcolato_lab"}},
      {"APRI exactly 1.5", {.conds = liver, .labs = {{"AST", "60"}, {"piastrine", "100"}}}, "APRI",
       Want{1.5, "Indeterminato", "", {}}},
      {"APRI high", {.conds = {"cirrosi_epatica"}, .labs = {{"AST", "80"}, {"piastrine", "100"}}}, "APRI",
       Want{2, "F3-F4", "APRI 2.00: Fibrosi significativa o cirrosi probabile", {}}},
      {"APRI low", {.conds = liver, .labs = {{"AST", "20"}, {"piastrine", "200"}}}, "APRI",
       Want{0.25, "F0-F1", "APRI 0.25: Fibrosi significativa esclusa", {}}},
      {"APRI without a liver condition", {.labs = {{"AST", "80"}, {"piastrine", "100"}}}, "APRI", std::nullopt},
      {"platelets of 0 are absent", {.conds = liver, .labs = {{"AST", "80"}, {"piastrine", "0"}}}, "APRI",
       std::nullopt},
  });
}

TEST(ScoreEstesi, News2OnSaturation) {
  using Labs = std::map<std::string, std::string>;
  auto news = [](Labs labs) { return In{.labs = std::move(labs)}; };
  // Four of the six parameters give a band; the two-to-three the reports often hold give none.
  const Labs base = {{"frequenza_cardiaca", "70"}, {"PA_sistolica", "120"}, {"frequenza_respiratoria", "16"}};
  auto with = [&](Labs more) {
    Labs l = base;
    for (auto& [k, v] : more) l[k] = v;
    return news(std::move(l));
  };
  Check({
      {"heart rate and systolic only: no verdict", news({{"frequenza_cardiaca", "95"}, {"PA_sistolica", "120"}}), "NEWS2",
       Want{1, "dati insufficienti",
            "NEWS2: dati insufficienti per una valutazione (2/6 parametri: PAS 120, FC 95)", {"PAS 120", "FC 95"},
            "inferito_proxy"}},
      {"three parameters with a red one: still no verdict",
       news({{"frequenza_cardiaca", "135"}, {"PA_sistolica", "85"}, {"saturazione_O2", "94"}}), "NEWS2",
       Want{7, "dati insufficienti", "", {"SpO2 94", "PAS 85", "FC 135"}}},
      {"heart rate alone", news({{"frequenza_cardiaca", "95"}}), "NEWS2", std::nullopt},
      {"arterial oxygen is not read", news({{"frequenza_cardiaca", "70"}, {"PaO2", "50"}}), "NEWS2", std::nullopt},
      {"four normal parameters", with({{"temperatura", "36,8"}}), "NEWS2",
       Want{0, "Basso", "NEWS2 0 (parziale, 4/6 parametri): Rischio clinico basso", {"FR 16", "PAS 120", "FC 70", "TC 36.8"}}},
      {"heart rate 40: a single 3", with({{"frequenza_cardiaca", "40"}, {"saturazione_O2", "97"}}), "NEWS2",
       Want{3, "Basso-Medio", "NEWS2 3 (parziale, 4/6 parametri): Rischio clinico basso-medio, sorveglianza ravvicinata",
            {"FR 16", "SpO2 97", "PAS 120", "FC 40"}}},
      {"heart rate 41", with({{"frequenza_cardiaca", "41"}, {"saturazione_O2", "97"}}), "NEWS2",
       Want{1, "Basso", "", {"FR 16", "SpO2 97", "PAS 120", "FC 41"}}},
      {"heart rate 131", with({{"frequenza_cardiaca", "131"}, {"saturazione_O2", "97"}}), "NEWS2",
       Want{3, "Basso-Medio", "", {"FR 16", "SpO2 97", "PAS 120", "FC 131"}}},
      {"systolic 220", with({{"PA_sistolica", "220"}, {"saturazione_O2", "97"}}), "NEWS2",
       Want{3, "Basso-Medio", "", {"FR 16", "SpO2 97", "PAS 220", "FC 70"}}},
      {"saturation 92", with({{"saturazione_O2", "92"}}), "NEWS2",
       Want{2, "Basso", "", {"FR 16", "SpO2 92", "PAS 120", "FC 70"}}},
      {"saturation 91", with({{"saturazione_O2", "91"}}), "NEWS2",
       Want{3, "Basso-Medio", "", {"FR 16", "SpO2 91", "PAS 120", "FC 70"}}},
      {"saturation 95", with({{"saturazione_O2", "95"}}), "NEWS2", Want{1, "Basso", "", {"FR 16", "SpO2 95", "PAS 120", "FC 70"}}},
      {"respiration 24", with({{"frequenza_respiratoria", "24"}, {"saturazione_O2", "97"}}), "NEWS2",
       Want{2, "Basso", "", {"FR 24", "SpO2 97", "PAS 120", "FC 70"}}},
      {"respiration 25", with({{"frequenza_respiratoria", "25"}, {"saturazione_O2", "97"}}), "NEWS2",
       Want{3, "Basso-Medio", "", {"FR 25", "SpO2 97", "PAS 120", "FC 70"}}},
      {"fever 39.1", with({{"temperatura", "39,1"}}), "NEWS2",
       Want{2, "Basso", "", {"FR 16", "PAS 120", "FC 70", "TC 39.1"}}},
      {"temperature 35", with({{"temperatura", "35"}}), "NEWS2",
       Want{3, "Basso-Medio", "", {"FR 16", "PAS 120", "FC 70", "TC 35"}}},
      {"five",
       news({{"frequenza_cardiaca", "120"}, {"PA_sistolica", "95"}, {"saturazione_O2", "94"}, {"frequenza_respiratoria", "18"}}),
       "NEWS2",
       Want{5, "Medio", "NEWS2 5 (parziale, 4/6 parametri): Rischio clinico medio, valutazione medica urgente",
            {"FR 18", "SpO2 94", "PAS 95", "FC 120"}}},
      {"seven",
       news({{"frequenza_cardiaca", "135"}, {"PA_sistolica", "85"}, {"saturazione_O2", "94"}, {"frequenza_respiratoria", "18"},
             {"temperatura", "37"}}),
       "NEWS2",
       Want{7, "Alto", "NEWS2 7 (parziale, 5/6 parametri): Rischio clinico alto, intervento immediato raccomandato",
            {"FR 18", "SpO2 94", "PAS 85", "FC 135", "TC 37"}}},
  });
}

TEST(ScoreEstesi, WellsDvt) {
  Check({
      {"D-dimer alone", {.labs = {{"D_dimero", "800"}}}, "Wells-DVT", std::nullopt},
      {"cancer and D-dimer 800", {.conds = {"neoplasia_attiva"}, .labs = {{"D_dimero", "800"}}}, "Wells-DVT",
       Want{1, "Intermedia",
            "Wells DVT 1 (D-dimero 800 ng/mL): Probabilita' clinica TVP intermedia, eco-Doppler raccomandato", {},
            "inferito_diagnosi"}},
      // Without a positive D-dimer no thrombosis is suspected: the diagnoses alone give no score.
      {"a negative D-dimer is no suspicion", {.conds = {"mieloma"}, .labs = {{"D_dimero", "500"}}}, "Wells-DVT",
       std::nullopt},
      {"diagnoses without a D-dimer", {.conds = {"allettamento", "tromboflebite", "neoplasia_attiva"}}, "Wells-DVT",
       std::nullopt},
      {"two items", {.conds = {"allettamento", "tromboflebite"}, .labs = {{"D_dimero", "900"}}}, "Wells-DVT",
       Want{2, "Intermedia", "", {}}},
      {"one group counts once", {.conds = {"linfoma", "leucemia_acuta"}, .labs = {{"D_dimero", "900"}}}, "Wells-DVT",
       Want{1, "Intermedia", "", {}}},
      {"four items",
       {.conds = {"neoplasia_metastatica", "emiplegia", "protesi_articolare", "embolia_polmonare"},
        .labs = {{"D_dimero", "1200"}}},
       "Wells-DVT",
       Want{4, "Alta",
            "Wells DVT 4 (D-dimero 1200 ng/mL): Probabilita' clinica TVP alta, anticoagulazione empirica e imaging "
            "urgente",
            {}}},
  });
}

TEST(ScoreEstesi, Sofa) {
  Check({
      {"two components", {.labs = {{"piastrine", "100"}, {"creatinina", "1,0"}}}, "SOFA", std::nullopt},
      {"one pressure is no circulation component",
       {.labs = {{"PaO2", "80"}, {"piastrine", "160"}, {"PA_sistolica", "80"}}}, "SOFA", std::nullopt},
      // An outpatient's routine tests: counts, bilirubin, creatinine and a pressure, no arterial
      // gas. Four components and still no band.
      {"outpatient tests without an arterial gas",
       {.labs = {{"piastrine", "150"}, {"bilirubina_totale", "1,2"}, {"creatinina", "2"}, {"PA_sistolica", "125"},
                 {"PA_diastolica", "75"}}},
       "SOFA",
       Want{3, "dati insufficienti",
            "SOFA: dati insufficienti per una valutazione (4/6 parametri: piastrine 150, bilirubina 1.2, PA 125/75, "
            "creatinina 2)",
            {"piastrine 150", "bilirubina 1.2", "PA 125/75", "creatinina 2"}, "inferito_proxy"}},
      {"an arterial gas with two others",
       {.labs = {{"PaO2", "80"}, {"piastrine", "160"}, {"creatinina", "1"}}}, "SOFA",
       Want{1, "dati insufficienti", "", {"PaO2 80", "piastrine 160", "creatinina 1"}}},
      {"PaO2 80 on room air is one point",
       {.labs = {{"PaO2", "80"}, {"piastrine", "160"}, {"creatinina", "1"}, {"bilirubina_totale", "0,8"}}}, "SOFA",
       Want{1, "Basso", "SOFA 1/24 (parziale, 4/6 componenti): Disfunzione d'organo assente o minima", {},
            "inferito_proxy"}},
      {"boundaries of the rising and falling tables",
       {.labs = {{"PaO2", "90"}, {"piastrine", "150"}, {"bilirubina_totale", "1,2"}, {"creatinina", "2"}}}, "SOFA",
       Want{3, "Moderato", "SOFA 3/24 (parziale, 4/6 componenti): Disfunzione d'organo moderata", {}}},
      {"five components",
       {.labs = {{"PaO2", "40"},
                 {"piastrine", "40"},
                 {"bilirubina_totale", "3"},
                 {"PA_sistolica", "80"},
                 {"PA_diastolica", "50"},
                 {"creatinina", "4"}}},
       "SOFA",
       Want{12, "Critico", "SOFA 12/24 (parziale, 5/6 componenti): Insufficienza multiorgano, mortalita' >50%", {}}},
      {"high",
       {.labs = {{"PaO2", "90"}, {"piastrine", "15"}, {"bilirubina_totale", "12"}, {"creatinina", "0,8"}}}, "SOFA",
       Want{8, "Alto", "", {}}},
  });
}

TEST(ScoreEstesi, Cirs) {
  Check({
      {"hypertension and type 2 diabetes", {.conds = {"ipertensione", "diabete_tipo2"}}, "CIRS",
       Want{0.31, "Lieve", "CIRS SI=0.31, CI=0 (2/14 apparati coinvolti): Carico di malattia lieve", {},
            "inferito_diagnosi"}},
      {"one system alone", {.conds = {"ipertensione", "cardiopatia_ipertensiva"}}, "CIRS", std::nullopt},
      {"psychiatric system counted as involved, out of both indices", {.conds = {"schizofrenia", "ipertensione"}},
       "CIRS", Want{0.15, "Lieve", "CIRS SI=0.15, CI=0 (2/14 apparati coinvolti): Carico di malattia lieve", {}}},
      {"kidney disease with eGFR 25", {.conds = {"irc", "ipertensione"}, .labs = {{"eGFR", "25"}}}, "CIRS",
       Want{0.46, "Lieve", "CIRS SI=0.46, CI=1 (2/14 apparati coinvolti): Carico di malattia lieve", {}}},
      {"kidney disease with eGFR 30", {.conds = {"irc", "ipertensione"}, .labs = {{"eGFR", "30"}}}, "CIRS",
       Want{0.38, "Lieve", "", {}}},
      {"kidney disease without eGFR, with nephropathy: the higher wins",
       {.conds = {"irc", "nefropatia_diabetica", "ipertensione"}}, "CIRS", Want{0.38, "Lieve", "", {}}},
      {"moderate", {.conds = {"scompenso_cardiaco", "bpco", "cirrosi_epatica", "irc", "parkinson"}}, "CIRS",
       Want{1.23, "Moderato", "CIRS SI=1.23, CI=5 (5/14 apparati coinvolti): Carico di malattia moderato", {}}},
      {"severe",
       {.conds = {"scompenso_cardiaco", "ipertensione", "aneurisma_aortico", "insufficienza_respiratoria", "sordita",
                  "disfagia", "cirrosi_epatica", "irc", "demenza", "diabete_tipo1"}},
       "CIRS",
       Want{2.23, "Molto severo",
            "CIRS SI=2.23, CI=7 (10/14 apparati coinvolti): Carico di malattia molto elevato, fragilita' probabile", {}}},
  });
}

TEST(ScoreEstesi, MnaSf) {
  const std::string rischio = "A rischio di malnutrizione, valutazione nutrizionale completa raccomandata";
  Check({
      {"dysphagia alone", {.conds = {"disfagia"}}, "MNA-SF", std::nullopt},
      {"BMI alone", {.labs = {{"BMI", "25"}}}, "MNA-SF", std::nullopt},
      // Unknown items score as normal: two findings out of six would read «Normale» whatever
      // the rest.
      {"walking disorder and BMI 22: no verdict", {.conds = {"disturbi_deambulazione"}, .labs = {{"BMI", "22"}}}, "MNA-SF",
       Want{12, "dati insufficienti",
            "MNA-SF: dati insufficienti per una valutazione (2/6 parametri: mobilita' ridotta, BMI 22.0)",
            {"mobilita' ridotta", "BMI 22.0"}, "inferito_proxy"}},
      {"three findings: no verdict", {.conds = {"disfagia", "demenza", "cachessia"}}, "MNA-SF",
       Want{7, "dati insufficienti", "", {"disfagia", "calo ponderale", "problemi neuropsicologici"}}},
      {"four findings", {.conds = {"disfagia", "demenza", "allettamento"}, .labs = {{"BMI", "24"}}}, "MNA-SF",
       Want{8, "A rischio", "MNA-SF 8/14 (parziale): " + rischio,
            {"disfagia", "allettamento", "problemi neuropsicologici", "BMI 24.0"}}},
      {"major depression scores 0", {.conds = {"disfagia", "depressione_maggiore", "cachessia"}, .labs = {{"BMI", "20"}}},
       "MNA-SF", Want{5, "Malnutrito", "", {"disfagia", "calo ponderale", "problemi neuropsicologici", "BMI 20.0"}}},
      {"every item at its worst",
       {.conds = {"disfagia", "cachessia", "paraplegia_tetraplegia", "neoplasia_metastatica", "deterioramento_cognitivo"},
        .labs = {{"BMI", "17,5"}}},
       "MNA-SF",
       Want{0, "Malnutrito", "MNA-SF 0/14 (parziale): Malnutrizione probabile, intervento nutrizionale urgente",
            {"disfagia", "calo ponderale", "allettamento", "malattia in atto", "problemi neuropsicologici", "BMI 17.5"}}},
  });
}

TEST(ScoreEstesi, Braden) {
  Check({
      {"paraplegia alone counts three findings", {.conds = {"paraplegia_tetraplegia"}}, "Braden",
       Want{15, "Basso", "Braden 15/23 (parziale): Rischio decubito basso", {}, "inferito_diagnosi"}},
      {"dementia alone", {.conds = {"demenza"}}, "Braden", std::nullopt},
      // A patient neither bed- nor chair-bound has no bedside assessment to read.
      {"dementia and incontinence, walking", {.conds = {"demenza", "incontinenza_urinaria"}}, "Braden", std::nullopt},
      {"the same, bedridden", {.conds = {"demenza", "incontinenza_urinaria", "allettamento"}}, "Braden",
       Want{14, "Moderato", "Braden 14/23 (parziale): Rischio decubito moderato — monitoraggio cute e nutrizione", {}}},
      {"albumin without BMI", {.conds = {"demenza", "emiplegia"}, .labs = {{"albumina", "2,8"}}}, "Braden",
       Want{16, "Basso", "", {}}},
      {"albumin not read beside a BMI",
       {.conds = {"demenza", "emiplegia"}, .labs = {{"albumina", "2,8"}, {"BMI", "22"}}}, "Braden",
       Want{18, "Basso", "", {}}},
      {"BMI 18 and hemiplegia", {.conds = {"emiplegia"}, .labs = {{"BMI", "18"}}}, "Braden",
       Want{18, "Basso", "", {}}},
      {"paraplegia and dementia together", {.conds = {"paraplegia_tetraplegia", "demenza", "parkinson"}}, "Braden",
       Want{15, "Basso", "", {}}},
      {"high", {.conds = {"emiplegia", "allettamento", "incontinenza_urinaria", "demenza"}}, "Braden",
       Want{12, "Alto", "Braden 12/23 (parziale): Rischio decubito alto — presidi antidecubito e riposizionamento", {}}},
      {"every subscale at its worst",
       {.conds = {"paraplegia_tetraplegia", "incontinenza_urinaria", "allettamento", "cachessia"}}, "Braden",
       Want{7, "Molto alto", "Braden 7/23 (parziale): Rischio decubito molto alto — prevenzione intensiva", {}}},
  });
}

TEST(ScoreEstesi, RecordedScales) {
  using Labs = std::map<std::string, std::string>;
  auto rec = [](Labs labs, std::vector<std::string> conds = {}) { return In{.conds = std::move(conds), .labs = std::move(labs)}; };
  Check({
      {"Barthel 0", rec({{"barthel", "0"}}), "Barthel", std::nullopt},
      {"Barthel 20", rec({{"barthel", "20"}}), "Barthel", Want{20, "Totale dipendenza", "", {}, "misurato"}},
      {"Barthel 20.5 keeps its value and prints to the even neighbour", rec({{"barthel", "20,5"}}), "Barthel",
       Want{20.5, "Grave dipendenza",
            "Barthel Index 20/100: Grave dipendenza funzionale — assistenza in gran parte delle ADL", {}}},
      {"Barthel 96", rec({{"barthel", "96"}}), "Barthel",
       Want{96, "Autonomo", "Barthel Index 96/100: Autonomo nelle attivita' di base della vita quotidiana", {}}},
      {"Tinetti 18", rec({{"tinetti", "18"}}), "Tinetti",
       Want{18, "Alto rischio", "Tinetti 18/28: Alto rischio di caduta — intervento preventivo urgente", {}}},
      {"Tinetti 24", rec({{"tinetti", "24"}}), "Tinetti", Want{24, "Basso rischio", "", {}}},
      {"GDS 0", rec({{"gds", "0"}}), "GDS-15", std::nullopt},
      {"GDS 4", rec({{"gds", "4"}}), "GDS-15",
       Want{4, "Normale", "GDS-15 4/15: Assenza di sintomi depressivi significativi", {}}},
      {"GDS 8", rec({{"gds", "8"}}), "GDS-15", Want{8, "Depressione lieve", "", {}}},
      {"GDS 9", rec({{"gds", "9"}}), "GDS-15",
       Want{9, "Depressione moderata",
            "GDS-15 9/15: Sintomi depressivi moderati — valutazione specialistica raccomandata", {}}},
      {"GDS 11", rec({{"gds", "11"}}), "GDS-15", Want{11, "Depressione moderata", "", {}}},
      {"GDS 12", rec({{"gds", "12"}}), "GDS-15",
       Want{12, "Depressione severa", "GDS-15 12/15: Sintomi depressivi severi — valutazione psichiatrica raccomandata",
            {}}},
      {"IADL 2", rec({{"iadl", "2"}}), "IADL", Want{2, "Grave dipendenza", "", {}}},
      {"IADL 8", rec({{"iadl", "8"}}), "IADL",
       Want{8, "Autonomo", "IADL 8/8: Autonomo nelle attivita' strumentali della vita quotidiana", {}}},
      {"BMI 24.96", rec({{"BMI", "24,96"}}), "BMI",
       Want{24.96, "Normopeso", "BMI 25.0 (Normopeso): Peso nella norma", {"BMI 25.0 kg/m2"}, "misurato"}},
      {"BMI with weight and height", rec({{"BMI", "31,2"}, {"peso", "90"}, {"altezza", "170"}}), "BMI",
       Want{31.2, "Obesita' I", "BMI 31.2 (Obesita' I): Obesita' di I grado",
            {"BMI 31.2 kg/m2", "Peso 90 kg", "Altezza 170 cm"}}},
      {"BMI 18.4", rec({{"BMI", "18.4"}}), "BMI", Want{18.4, "Sottopeso", "", {"BMI 18.4 kg/m2"}}},
      {"BMI 40", rec({{"BMI", "40"}}), "BMI",
       Want{40, "Obesita' III", "BMI 40.0 (Obesita' III): Obesita' di III grado (morbigena)", {"BMI 40.0 kg/m2"}}},
      {"never computed from weight and height", rec({{"peso", "90"}, {"altezza", "170"}}), "BMI", std::nullopt},
      {"Rankin without a stroke", rec({{"rankin", "3"}}), "Rankin", std::nullopt},
      {"Rankin 3 after a stroke", rec({{"rankin", "3"}}, {"ictus"}), "Rankin",
       Want{3, "mRS 3", "Rankin modificata 3: Disabilita' moderata, assistenza parziale", {"mRS 3/5"}, "misurato"}},
      {"Rankin 0.5 is grade 0", rec({{"rankin", "0,5"}}, {"emorragia_cerebrale"}), "Rankin",
       Want{0.5, "mRS 0", "Rankin modificata 0: Nessun sintomo", {"mRS 0/5"}}},
      {"Rankin 6 is held at 5", rec({{"rankin", "6"}}, {"ictus"}), "Rankin",
       Want{6, "mRS 5", "Rankin modificata 5: Disabilita' severa, allettato", {"mRS 5/5"}}},
      {"Rankin 0", rec({{"rankin", "0"}}, {"ictus"}), "Rankin", std::nullopt},
      {"HAM-D 7", rec({{"hamd", "7"}}), "HAM-D",
       Want{7, "Normale", "HAM-D 7: Assenza di depressione clinicamente significativa", {}, "misurato"}},
      {"HAM-D 19", rec({{"hamd", "19"}}), "HAM-D", Want{19, "Depressione severa", "HAM-D 19: Sintomi depressivi severi", {}}},
      {"HAM-D 23", rec({{"hamd", "23"}}), "HAM-D", Want{23, "Depressione molto severa", "", {}}},
      {"MIDAS 5", rec({{"midas", "5"}}), "MIDAS", Want{5, "Grado I", "MIDAS 5: Disabilita' da emicrania minima o assente", {}}},
      {"MIDAS 21", rec({{"midas", "21"}}), "MIDAS", Want{21, "Grado IV", "MIDAS 21: Disabilita' da emicrania grave", {}}},
  });
}

TEST(ScoreEstesi, EverySeventeenAtOnceAndNothingFromNothing) {
  EXPECT_TRUE(Scores({}).empty());
  In all{.conds = {"fibrillazione_atriale", "epatite_c", "neoplasia_attiva", "ipertensione", "diabete_tipo2", "disfagia",
                   "demenza", "ictus", "allettamento"},
         .labs = {{"D_dimero", "900"}, {"AST", "40"},        {"ALT", "30"},         {"piastrine", "180"},       {"frequenza_cardiaca", "88"},
                  {"PA_sistolica", "130"}, {"PA_diastolica", "80"}, {"creatinina", "1,1"}, {"barthel", "55"},
                  {"tinetti", "20"},   {"gds", "6"},          {"iadl", "4"},              {"BMI", "23,4"},
                  {"rankin", "2"}},
         .eta = 78,
         .sesso = "M"};
  auto scores = Scores(all);
  std::vector<std::string> keys;
  for (const auto& [k, _] : scores) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"APRI", "BMI", "Barthel", "Braden", "CHA2DS2-VASc", "CIRS", "Charlson",
                                            "FIB-4", "GDS-15", "HAS-BLED", "IADL", "MNA-SF", "NEWS2", "Rankin", "SOFA",
                                            "Tinetti", "Wells-DVT"}));
  EXPECT_EQ(scores.at("CHA2DS2-VASc").Nome, "CHA₂DS₂-VASc");
  EXPECT_EQ(scores.at("Charlson").Nome, "Charlson Comorbidity Index");
  EXPECT_EQ(scores.at("SOFA").Nome, "SOFA (semplificato)");
  EXPECT_EQ(scores.at("Wells-DVT").Nome, "Wells DVT");
}

TEST(FarmaciEmorragici, FromTheDrugsAtcCodes) {
  struct Case {
    std::vector<std::string> atc;
    bool vka, antiaggregante;
  } cases[] = {
      {{"B01AA03"}, true, false},              // warfarin
      {{" b01ac06 "}, false, true},            // aspirin, written loosely
      {{"M01AE01"}, false, true},              // ibuprofen
      {{"B01AF01", "", "N02BE01"}, false, false},  // a direct anticoagulant, no code, paracetamol
      {{"B01AA07", "M01AB05"}, true, true},
  };
  for (const auto& c : cases) {
    ProfiloTerapia t{.Nome = "terapia"};
    for (const auto& code : c.atc) t.Farmaci.push_back(TherapyItem{.ATCCode = code});
    FarmaciEmorragici f = FarmaciEmorragiciDaTerapie({ProfiloTerapia{.Nome = "altro"}, t});
    EXPECT_EQ(f.AntagonistaVitK, c.vka) << c.atc.front();
    EXPECT_EQ(f.AntiaggreganteOFans, c.antiaggregante) << c.atc.front();
  }
}

}  // namespace
}  // namespace breluna::engine
