#include "engine/scores/clinical_alerts.h"

#include <gtest/gtest.h>

#include "../started_engine.h"

namespace breluna::engine {
namespace {

class ClinicalAlerts : public testutil::StartedEngineIn2026 {};

ProfiloValore val(const char* nome, const char* valore, const char* unita = "", const char* src = "") {
  return ProfiloValore{.Nome = nome, .Valore = valore, .Unita = unita, .Sorgente = src};
}

LabTimeSeries series(const char* nome, std::vector<std::pair<double, Time>> pts) {
  LabTimeSeries s;
  s.Nome = nome;
  for (auto [v, t] : pts) s.Punti.push_back({v, t, "ultimo.pdf"});
  return s;
}

std::vector<std::string> messages(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(a.Message);
  return out;
}

TEST_F(ClinicalAlerts, CriticalValuesAreStrictAndFoundByAlias) {
  struct Case {
    const char* name;
    std::vector<ProfiloValore> values;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"K 2.5 on the bound", {val("potassio", "2.5", "mEq/L")}, {}},
      {"K 2.4", {val("potassio", "2,4", "mEq/L", "lab.pdf")}, {"Ipokaliemia critica (K < 2.5 mEq/L)"}},
      {"alias K", {val("K", "2.4", "mEq/L")}, {"Ipokaliemia critica (K < 2.5 mEq/L)"}},
      {"alias hb", {val("hb", "6.5", "g/dL")}, {"Anemia grave (Hb < 7 g/dL)"}},
      {"creatinine has no lower bound", {val("creatinina", "0.1", "mg/dL")}, {}},
      {"first readable entry wins", {val("K", "n.d."), val("potassio", "6.5", "mEq/L")},
       {"Iperkaliemia critica (K > 6.0 mEq/L)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    p.ValoriLab = c.values;
    EXPECT_EQ(messages(alertsValoriCritici(p)), c.expected);
  }
  ClinicalProfile p;
  p.ValoriLab = {val("potassio", "2,4", "mEq/L", "lab.pdf")};
  auto a = alertsValoriCritici(p);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Level, "error");
  EXPECT_EQ(a[0].Source, "lab.pdf");
}

TEST_F(ClinicalAlerts, LabLookupFallsBackToTheSeries) {
  ClinicalProfile p;
  p.ValoriLab = {val("K", "alto")};
  p.LabSeries = {series("Potassio", {{3.0, {}}, {6.4, {}}})};
  LabResult r = getLabResult(p, "potassio");
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Valore, 6.4);
  EXPECT_EQ(r.Sorgente, "ultimo.pdf");
  EXPECT_FALSE(getLabResult(p, "sodio").Found);
}

TEST_F(ClinicalAlerts, ScoreThresholds) {
  struct Case {
    const char* key;
    double valore;
    const char* stadio;
    const char* level;    // nullptr: no alert
    const char* message;
  };
  const Case cases[] = {
      {"Braden", 12, "", "warning", "Rischio decubito elevato (Braden = 12/23)"},
      {"Braden", 9, "", "error", "Rischio decubito elevato (Braden = 9/23)"},
      {"Braden", 13, "", nullptr, ""},
      {"EDSS", 6.5, "6.5", nullptr, ""},
      {"EDSS", 7.0, "7.0", "warning", "Grave disabilita' da sclerosi multipla (EDSS = 7)"},
      {"EDSS", 7.5, "7.5", "warning", "Grave disabilita' da sclerosi multipla (EDSS = 7.5)"},
      {"CIRS", 2.36, "", "warning", "Carico di malattia molto elevato (CIRS SI = 2.36)"},
      {"CHA2DS2-VASc", 3, "Elevato", "warning", "Rischio tromboembolico elevato (CHA2DS2-VASc = 3)"},
      {"FIB-4", 3.5, "", "warning", "Fibrosi epatica avanzata probabile (FIB-4 > 3.25)"},
      {"GDS-15", 11, "", "warning", "Depressione severa nell'anziano (GDS-15 = 11/15)"},
      {"Child-Pugh", 8, "Child-Pugh B", nullptr, ""},
      {"Child-Pugh", 11, "Child-Pugh C", "error", "Epatopatia avanzata (Child-Pugh classe C)"},
      {"KDIGO", 12, "G5", "error", "Nefropatia terminale (KDIGO stadio G5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.valore));
    ClinicalProfile p;
    p.ScoreClinici[c.key] = ScoreClinico{c.key, c.valore, c.stadio, "", {}, ""};
    auto a = alertsScoreClinici(p);
    if (!c.level) {
      EXPECT_TRUE(a.empty());
      continue;
    }
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Level, c.level);
    EXPECT_EQ(a[0].Message, c.message);
    EXPECT_TRUE(a[0].Source.empty());
  }
}

TEST_F(ClinicalAlerts, Trends) {
  const Time t0 = *MakeDate(2025, 1, 1);
  auto days = [&](int d) { return t0 + std::chrono::hours(24 * d); };
  struct Case {
    const char* name;
    LabTimeSeries s;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"HbA1c over 8 months", series("HbA1c", {{7.0, t0}, {8.5, days(243)}}),
       {"Controllo glicemico in peggioramento (HbA1c 7.0% → 8.5%)"}},
      {"HbA1c over 365 days", series("HbA1c", {{7.0, t0}, {8.5, days(365)}}), {}},
      {"HbA1c same day", series("HbA1c", {{7.0, t0}, {8.5, t0}}), {}},
      {"eGFR yearly fall", series("eGFR", {{60, t0}, {50, days(365)}}),
       {"Funzione renale in peggioramento (eGFR 60.0 → 50.0)"}},
      {"eGFR within 20 days", series("eGFR", {{60, t0}, {50, days(20)}}), {}},
      {"PSA doubling", series("PSA", {{4.0, t0}, {8.0, days(90)}}), {"PSA in rapido aumento (4.0 → 8.0 ng/mL)"}},
      {"PSA from 0", series("PSA", {{0, t0}, {8.0, days(90)}}), {}},
      {"creatinine +60%", series("creatinina", {{1.0, t0}, {1.6, days(30)}}),
       {"Peggioramento funzione renale (creatinina 1.0 → 1.6 mg/dL)"}},
      {"creatinine +50%", series("creatinina", {{1.0, t0}, {1.5, days(30)}}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    p.LabSeries = {c.s};
    EXPECT_EQ(messages(alertsTrend(p)), c.expected);
  }
}

TEST_F(ClinicalAlerts, InteractionsAndHabits) {
  ClinicalProfile p;
  p.Terapie = {ProfiloTerapia{.Nome = " Metformina "}, ProfiloTerapia{.Nome = "anticoagulante"}};
  p.ValoriLab = {val("eGFR", "25")};
  p.Condizioni = {ProfiloCondizione{.Nome = "diabete_tipo2"}};
  // Without a habits record: no habit alerts, not even the sedentary one.
  EXPECT_EQ(messages(alertsInterazioni(p)),
            std::vector<std::string>{"Metformina controindicata con eGFR < 30 (eGFR = 25.0)"});
  p.Lifestyle = LifestyleProfile{};
  p.Lifestyle->Alcol.Status = "attivo";
  p.Lifestyle->Attivita.Status = "no";
  auto a = alertsInterazioni(p);
  EXPECT_EQ(messages(a), (std::vector<std::string>{"Metformina controindicata con eGFR < 30 (eGFR = 25.0)",
                                                   "Consumo alcolico attivo con terapia anticoagulante",
                                                   "Consumo alcolico attivo con metformina",
                                                   "Sedentarieta' con diabete/obesita'"}));
  EXPECT_EQ(a[0].Level, "error");
  EXPECT_EQ(a.back().Level, "info");
}

TEST_F(ClinicalAlerts, HeightWeightAndBmi) {
  ClinicalProfile p;
  p.LabSeries = {series("altezza", {{170, {}}, {165, {}}, {172, {}}})};
  p.ValoriLab = {val("BMI", "30"), val("peso", "70"), val("altezza", "170")};
  EXPECT_EQ(messages(alertsDiscrepanzeLab(p)),
            (std::vector<std::string>{"Discrepanza altezza: 165 vs 172 cm (delta 7)",
                                      "BMI dichiarato (30.0) diverso dal calcolato (24.2 da 70 kg / 170 cm)"}));
  p.LabSeries = {series("altezza", {{170, {}}, {173, {}}})};
  p.ValoriLab = {val("BMI", "30"), val("peso", "70"), val("altezza", "n.d.")};
  EXPECT_TRUE(alertsDiscrepanzeLab(p).empty());
}

TEST_F(ClinicalAlerts, OncePerMessageAndByLevel) {
  ClinicalProfile p;
  p.Condizioni = {ProfiloCondizione{.Nome = "obesita"}};
  p.Lifestyle = LifestyleProfile{};
  p.Lifestyle->Attivita.Status = "no";
  p.ValoriLab = {val("potassio", "2.4", "mEq/L")};
  // Two keys that the same rule addresses give the same message: it comes out once.
  p.ScoreClinici["Braden"] = ScoreClinico{"Braden", 12, "", "", {}, ""};
  p.ScoreClinici["braden"] = ScoreClinico{"braden", 12, "", "", {}, ""};
  p.LabSeries = {series("peso", {{60, {}}, {90, {}}})};
  auto a = GeneraClinicalAlerts(p);
  std::vector<std::string> levels;
  for (const auto& x : a) levels.push_back(x.Level);
  EXPECT_EQ(levels, (std::vector<std::string>{"error", "warning", "warning", "info"}));
  EXPECT_EQ(a[0].Message, "Ipokaliemia critica (K < 2.5 mEq/L)");
  EXPECT_EQ(a[2].Message, "Discrepanza peso: 60 vs 90 kg (delta 30)");
}

}  // namespace
}  // namespace breluna::engine
