// The laboratory steps of the profile builder on small fixtures of "lab" tags, built on a fixed day.
#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/profile/lab_series.h"
#include "engine/tagging/metatag.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

Time Day(int y, int m, int d) { return *MakeDate(y, m, d); }

// The day every profile of these fixtures is built on.
const Time kBuiltOn = Day(2025, 10, 1);

ClinicalTag Lab(std::string nome, std::string valore, std::string unita, Time data, std::string file = "a.pdf",
                std::string tipo = "analisi") {
  ClinicalTag t;
  t.Categoria = "lab";
  t.Nome = std::move(nome);
  t.Valore = std::move(valore);
  t.Unita = std::move(unita);
  t.Data = data;
  t.Sorgente = std::move(file);
  t.TipoSorgente = std::move(tipo);
  return t;
}

class LabProfileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

const ProfiloValore* Value(const ClinicalProfile& p, std::string_view nome) {
  for (const auto& v : p.ValoriLab)
    if (v.Nome == nome) return &v;
  return nullptr;
}
const LabTimeSeries* Series(const ClinicalProfile& p, std::string_view nome) {
  for (const auto& s : p.LabSeries)
    if (s.Nome == nome) return &s;
  return nullptr;
}

TEST_F(LabProfileTest, RetainedValue) {
  struct Case {
    const char* what;
    std::vector<ClinicalTag> tags;
    std::string nome;
    std::string want;  // "" = no value
  } cases[] = {
      {"PSA: the newer wins even from a visit",
       {Lab("PSA", "3.1", "ng/mL", Day(2025, 1, 10), "lab.pdf", "analisi"),
        Lab("PSA", "4.2", "ng/mL", Day(2025, 6, 10), "visita.pdf", "visita")},
       "PSA", "4.2"},
      {"PSA: an older value never wins",
       {Lab("PSA", "4.2", "ng/mL", Day(2025, 6, 10)), Lab("PSA", "3.1", "ng/mL", Day(2025, 1, 10))}, "PSA", "4.2"},
      {"other analyte: a newer visit does not replace a laboratory value",
       {Lab("ferritina", "80", "ng/mL", Day(2025, 1, 10), "lab.pdf", "analisi"),
        Lab("ferritina", "20", "ng/mL", Day(2025, 6, 10), "visita.pdf", "visita")},
       "ferritina", "80"},
      {"other analyte: a newer laboratory value replaces a visit",
       {Lab("ferritina", "20", "ng/mL", Day(2025, 1, 10), "visita.pdf", "visita"),
        Lab("ferritina", "80", "ng/mL", Day(2025, 6, 10), "lab.pdf", "analisi")},
       "ferritina", "80"},
      {"same date: the higher-ranked source wins",
       {Lab("ferritina", "20", "ng/mL", Day(2025, 6, 10), "visita.pdf", "visita"),
        Lab("ferritina", "80", "ng/mL", Day(2025, 6, 10), "lab.pdf", "analisi")},
       "ferritina", "80"},
      {"a PSA without unit is discarded", {Lab("PSA", "3.1", "", Day(2025, 1, 10))}, "PSA", ""},
      {"an INR without unit is kept", {Lab("INR", "1.1", "", Day(2025, 1, 10))}, "INR", "1.1"},
      {"a year without unit is discarded", {Lab("ferritina", "2019", "", Day(2025, 1, 10))}, "ferritina", ""},
      {"synonym and trailing period", {Lab("GOT", "31.", "U/L", Day(2025, 1, 10))}, "AST", "31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClinicalProfile p = BuildProfile(c.tags, kBuiltOn);
    const ProfiloValore* v = Value(p, c.nome);
    if (c.want.empty()) {
      EXPECT_EQ(v, nullptr);
      EXPECT_EQ(Series(p, c.nome), nullptr) << "a discarded tag leaves no point";
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Valore, c.want);
  }
  // A losing tag adds a derivation; a winning one replaces the record and its derivations.
  ClinicalProfile lose = BuildProfile(cases[2].tags, kBuiltOn), win = BuildProfile(cases[3].tags, kBuiltOn);
  EXPECT_EQ(Value(lose, "ferritina")->Derivazioni.size(), 2u);
  EXPECT_EQ(Value(win, "ferritina")->Derivazioni.size(), 1u);
  EXPECT_EQ(Value(win, "ferritina")->Derivazioni[0].File, "lab.pdf");
}

// The worst recent creatinine is retained; the series still ends with the newest value.
TEST_F(LabProfileTest, RecentMaximumAndSeries) {
  ClinicalProfile p = BuildProfile({
      Lab("creatinina", "2.1", "mg/dL", Day(2025, 8, 1), "agosto.pdf"),
      Lab("creatinina", "1.0", "mg/dL", Day(2025, 9, 30), "settembre.pdf"),
      Lab("creatinina", "1,004", "mg/dL", Day(2025, 9, 30), "doppio.pdf"),  // same day, < 0.01 apart
      Lab("creatinina", "3.5", "mg/dL", Day(2025, 1, 15), "vecchio.pdf"),   // older than six months
  }, kBuiltOn);
  const ProfiloValore* v = Value(p, "creatinina");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Valore, "2.1");
  EXPECT_EQ(v->Data, Day(2025, 8, 1));
  EXPECT_EQ(v->Sorgente, "agosto.pdf");
  EXPECT_EQ(v->Unita, "mg/dL");
  const LabTimeSeries* s = Series(p, "creatinina");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Punti.size(), 3u);
  EXPECT_EQ(s->Punti.front().Valore, 3.5);
  EXPECT_EQ(s->Punti.back().Valore, 1.0);
  EXPECT_EQ(s->Trend, "down");
  EXPECT_EQ(s->RefMin, 0.6);
  EXPECT_EQ(s->RefMax, 1.2);
  EXPECT_EQ(v->NumOccorrenze, 3);
}

TEST_F(LabProfileTest, GradesAndRepeatedValues) {
  auto grade = [](std::vector<ClinicalTag> tags) { return BuildProfile(tags, kBuiltOn); };
  ClinicalProfile three = grade({Lab("creatinina", "1.0", "mg/dL", Day(2025, 1, 1)), Lab("INR", "1.0", "", Day(2025, 1, 1)),
                                 Lab("TSH", "1.0", "mUI/L", Day(2025, 1, 1))});
  ASSERT_EQ(three.ValoriLab.size(), 3u);
  for (const auto& v : three.ValoriLab) {
    EXPECT_TRUE(v.Sospetto) << v.Nome;
    EXPECT_EQ(v.Confidence, "bassa") << v.Nome;
  }
  ClinicalProfile two = grade({Lab("creatinina", "1.0", "mg/dL", Day(2025, 1, 1)), Lab("INR", "1.0", "", Day(2025, 1, 1))});
  for (const auto& v : two.ValoriLab) {
    EXPECT_FALSE(v.Sospetto) << v.Nome;
    EXPECT_EQ(v.Confidence, "media") << v.Nome;
    EXPECT_EQ(v.NumOccorrenze, 1);
  }
  ClinicalProfile agree = grade({Lab("ferritina", "100", "ng/mL", Day(2025, 1, 1)), Lab("ferritina", "105", "ng/mL", Day(2025, 2, 1))});
  EXPECT_EQ(Value(agree, "ferritina")->Confidence, "alta");
  ClinicalProfile outlier = grade({Lab("ferritina", "100", "ng/mL", Day(2025, 1, 1)), Lab("ferritina", "100", "ng/mL", Day(2025, 2, 1)),
                                   Lab("ferritina", "400", "ng/mL", Day(2025, 3, 1))});
  EXPECT_TRUE(Value(outlier, "ferritina")->Sospetto) << "far from the median of its points";
  EXPECT_EQ(Value(outlier, "ferritina")->Confidence, "bassa");
  // Of two readings the median names neither: a FEV1 fallen between two visits is the course of
  // the disease, and the newer figure grades it.
  ClinicalProfile fallen = grade({Lab("FEV1", "61", "%", Day(2023, 2, 14)), Lab("FEV1", "27", "%", Day(2025, 10, 30))});
  EXPECT_FALSE(Value(fallen, "FEV1")->Sospetto);
  EXPECT_EQ(Value(fallen, "FEV1")->Valore, "27");
  ClinicalProfile low = grade({Lab("piastrine", "30", "x10^3/uL", Day(2025, 1, 1))});
  EXPECT_TRUE(Value(low, "piastrine")->Sospetto) << "below 0.3 of the reference minimum";
  EXPECT_EQ(Value(low, "piastrine")->Confidence, "media") << "the range tests leave the grade";
  // A measure normal from its floor up falls with the disease as far as its physical limit: a
  // kidney near dialysis or a lung at its last stage is no misread. Below that limit it is one.
  struct Function {
    const char* name;
    const char* value;
    const char* unit;
    bool doubtful;
  } functions[] = {
      {"eGFR", "17", "ml/min", false},
      {"FEV1", "22", "%", false},
      {"DLCO", "19", "%", false},
      {"eGFR", "3", "ml/min", true},
  };
  for (const auto& f : functions) {
    ClinicalProfile p = grade({Lab(f.name, f.value, f.unit, Day(2025, 1, 1))});
    ASSERT_NE(Value(p, f.name), nullptr) << f.name;
    EXPECT_EQ(Value(p, f.name)->Sospetto, f.doubtful) << f.name << " " << f.value;
  }
}

TEST(LabTrend, LastTwoPoints) {
  struct Case {
    std::vector<double> values;
    std::string want;
  } cases[] = {
      {{10, 10.5}, "stable"}, {{10, 10.51}, "up"}, {{10, 9.4}, "down"}, {{0, 3}, "up"},
      {{0, -1}, "stable"},    {{7}, "single"},      {{}, "single"},      {{1, 5, 4.9}, "stable"},
  };
  for (const auto& c : cases) {
    std::vector<LabDataPoint> pts;
    for (double v : c.values) pts.push_back({v, {}, ""});
    EXPECT_EQ(labTrend(pts), c.want) << ::testing::PrintToString(c.values);
  }
}

TEST_F(LabProfileTest, SeriesExceptions) {
  ClinicalProfile p = BuildProfile({
      Lab("BMI", "31.2", "kg/m2", Day(2025, 1, 1)), Lab("BMI", "30.1", "kg/m2", Day(2025, 6, 1)),
      Lab("acido_urico", "0.4", "mmol/l", Day(2025, 1, 1)),
      Lab("analita_ignoto", "5", "U", Day(2025, 1, 1)),
      Lab("glicemia", "110", "mg/dL", Day(2025, 3, 1)), Lab("glicemia", "110", "mg/dL", Day(2025, 3, 1)),
  }, kBuiltOn);
  EXPECT_NE(Value(p, "BMI"), nullptr) << "BMI keeps its value";
  EXPECT_EQ(Series(p, "BMI"), nullptr) << "but gets no series";
  const LabTimeSeries* urico = Series(p, "acido_urico");
  ASSERT_NE(urico, nullptr);
  EXPECT_FALSE(urico->RefMin.has_value());
  EXPECT_EQ(urico->UnitNote, "unità \"mmol/l\" non confrontabile col range (atteso mg/dL)");
  const LabTimeSeries* ignoto = Series(p, "analita_ignoto");
  ASSERT_NE(ignoto, nullptr);
  EXPECT_FALSE(ignoto->RefMin.has_value());
  EXPECT_TRUE(ignoto->UnitNote.empty());
  const LabTimeSeries* gli = Series(p, "glicemia");
  ASSERT_NE(gli, nullptr);
  EXPECT_EQ(gli->Punti.size(), 1u);
  EXPECT_EQ(gli->Trend, "single");
  // Points of the same instant keep their tag order.
  ClinicalProfile same = BuildProfile({Lab("ferritina", "120", "ng/mL", Day(2025, 3, 1)), Lab("ferritina", "90", "ng/mL", Day(2025, 3, 1)),
                                       Lab("ferritina", "100", "ng/mL", Day(2025, 2, 1))}, kBuiltOn);
  const LabTimeSeries* fer = Series(same, "ferritina");
  ASSERT_NE(fer, nullptr);
  ASSERT_EQ(fer->Punti.size(), 3u);
  EXPECT_EQ(fer->Punti[0].Valore, 100);
  EXPECT_EQ(fer->Punti[1].Valore, 120);
  EXPECT_EQ(fer->Punti[2].Valore, 90);
  EXPECT_EQ(fer->Trend, "down");
  // Values and series come out by name.
  for (size_t i = 1; i < p.ValoriLab.size(); ++i) EXPECT_LT(p.ValoriLab[i - 1].Nome, p.ValoriLab[i].Nome);
  for (size_t i = 1; i < p.LabSeries.size(); ++i) EXPECT_LT(p.LabSeries[i - 1].Nome, p.LabSeries[i].Nome);
  EXPECT_TRUE(BuildProfile({}, kBuiltOn).LabSeries.empty());
}

// Out of range is what the report says: its flag first, then its printed interval, then the range
// table in a unit that compares; with none of them nothing is claimed. eGFR is normal from 60 up.
TEST_F(LabProfileTest, TheReportDecidesOutOfRange) {
  auto flagged = [](ClinicalTag t, std::string flag, std::string reference) {
    t.Interp = std::move(flag);
    t.Riferimento = std::move(reference);
    return t;
  };
  struct Case {
    const char* what;
    std::vector<ClinicalTag> tags;
    std::string nome;
    std::optional<bool> fuori;  // of the newest point
    std::optional<double> refMin, refMax;
    std::string fonte;
  } cases[] = {
      {"the report's flag and bound", {flagged(Lab("eGFR", "58", "mL/min/1,73m²", Day(2025, 6, 18)), "L", "> 60")},
       "eGFR", true, 60.0, std::nullopt, "referto"},
      {"eGFR 72 without a bound: normal from 60, never 90-999", {Lab("eGFR", "72", "mL/min/1,73m²", Day(2025, 6, 18))},
       "eGFR", false, 60.0, std::nullopt, "tabella"},
      {"the printed interval is narrower than the table's",
       {flagged(Lab("creatinina", "1.05", "mg/dL", Day(2025, 6, 18)), "", "0,50 - 0,95")}, "creatinina", true, 0.5, 0.95,
       "referto"},
      {"a flag decides even inside the table's range",
       {flagged(Lab("emoglobina", "13.1", "g/dL", Day(2025, 6, 18)), "L", "")}, "emoglobina", true, 12.0, 16.0, "tabella"},
      {"a structured normal code is no flag", {flagged(Lab("potassio", "4.2", "mmol/L", Day(2025, 6, 18)), "N", "")},
       "potassio", false, 3.5, 5.1, "tabella"},
      {"nothing known: no verdict", {Lab("anti_TPO", "48", "UI/mL", Day(2025, 6, 18))}, "anti_TPO", std::nullopt,
       std::nullopt, std::nullopt, ""},
      {"NT-proBNP has its own bound", {Lab("NT_proBNP", "380", "pg/mL", Day(2025, 6, 18))}, "NT_proBNP", true, 0.0, 125.0,
       "tabella"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClinicalProfile p = BuildProfile(c.tags, kBuiltOn);
    const LabTimeSeries* s = Series(p, c.nome);
    ASSERT_NE(s, nullptr);
    ASSERT_FALSE(s->Punti.empty());
    EXPECT_EQ(s->Punti.back().Fuori, c.fuori);
    EXPECT_EQ(s->RefMin, c.refMin);
    EXPECT_EQ(s->RefMax, c.refMax);
    EXPECT_EQ(s->RefFonte, c.fonte);
  }
  // One reading written twice the same day, by the table in mg/dL with its interval and by the
  // prose reader converted to mg/L: one point, the table's.
  ClinicalProfile p = BuildProfile({Lab("PCR", "4.0", "mg/L", Day(2025, 6, 18), "lab.pdf"),
                                    flagged(Lab("PCR", "0.4", "mg/dL", Day(2025, 6, 18), "lab.pdf"), "", "< 0,5")}, kBuiltOn);
  const LabTimeSeries* pcr = Series(p, "PCR");
  ASSERT_NE(pcr, nullptr);
  ASSERT_EQ(pcr->Punti.size(), 1u);
  EXPECT_EQ(pcr->Punti[0].Valore, 0.4);
  EXPECT_EQ(pcr->Punti[0].Fuori, false);
  EXPECT_EQ(pcr->RefMax, 0.5);
}

// A pulmonary pressure read as a performance status used to reach the functional status of the
// certificate; the heart-failure class is a score, never a laboratory series.
TEST_F(LabProfileTest, NoPerformanceStatusFromAPressure) {
  auto profileOf = [](const char* file) {
    DocParsed d;
    d.NomeFile = file;
    d.TipoReferto = "Visita specialistica";
    d.DataDocumento = Day(2025, 5, 14);
    d.Testo = testutil::ReadFile(testutil::SourceDir() + "/tests/engine/tagging/data/lab_testo/" + file);
    return BuildProfile(TagDocument(d), kBuiltOn);
  };
  ClinicalProfile cardio = profileOf("visita_cardiologica_2025.txt");
  EXPECT_FALSE(cardio.ScoreClinici.contains("ECOG"));
  EXPECT_EQ(Series(cardio, "ecog"), nullptr);
  EXPECT_EQ(Series(cardio, "nyha"), nullptr);
  EXPECT_NE(Series(cardio, "NT_proBNP"), nullptr);
  ClinicalProfile onco = profileOf("visita_oncologica_2025.txt");
  ASSERT_TRUE(onco.ScoreClinici.contains("ECOG"));
  EXPECT_EQ(onco.ScoreClinici.at("ECOG").Valore, 1);
}

}  // namespace
}  // namespace breluna::engine
