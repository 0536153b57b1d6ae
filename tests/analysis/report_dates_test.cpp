#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "analysis/analyze_full.h"
#include "analysis/run_analysis.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/model/profilo_clinico.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// Years, dates and current values as the reports give them, on small folders written as clinics
// print them.
class ReportDates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log::SetStderrEnabled(false);
    ASSERT_TRUE(app::RunStartup().has_value());
    log::SetStderrEnabled(true);
  }
  void SetUp() override { log::SetStderrEnabled(false); }
  void TearDown() override { log::SetStderrEnabled(true); }

  static std::string dir(std::string_view name) { return testutil::SourceDir() + "/tests/analysis/data/" + std::string(name); }
  static FullAnalysis analyse(std::string_view name) {
    auto got = AnalyzeFullEx(dir(name), {});
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    return got ? std::move(*got) : FullAnalysis{};
  }
};

std::string ymd(Time t) { return IsZero(t) ? "" : FormatDMY(t); }

const engine::ProfiloCondizione* conditionNamed(const engine::ClinicalProfile& p, std::string_view nome) {
  for (const auto& c : p.Condizioni)
    if (c.Nome == nome) return &c;
  return nullptr;
}

// A condition's first diagnosis is the onset its own clause writes, never a year the sentence
// gives something else: the oxygen since September 2025 beside a lung disease known since 2019,
// the kidney disease known since 2022 after a finding of 2009, a hip fracture after an
// appendectomy of 2008 (no year of its own). Near misses: the lung disease keeps its 2019 from
// the same sentence, the conditions dated plainly keep their years. A procedure is dated by its
// own sentence (the colectomy of 10/03/2020, not the CT of 2026 that names its outcome), the
// appendectomy keeps its 2008.
TEST_F(ReportDates, OnsetAndProcedureDatesAreTheirOwn) {
  FullAnalysis a = analyse("anni_di_esordio");
  ASSERT_TRUE(a.profile);
  const engine::ClinicalProfile& p = *a.profile;
  struct Case {
    const char* nome;
    const char* firstDiagnosis;  // dd/mm/yyyy, "" for none
  } cases[] = {
      {"ossigenoterapia_domiciliare", "01/09/2025"},
      {"bpco", "01/01/2019"},
      {"irc", "01/01/2022"},
      {"frattura_femore", ""},
      {"diabete_tipo2", "01/01/2016"},
      {"ipertensione", "01/01/2004"},
  };
  for (const auto& c : cases) {
    const engine::ProfiloCondizione* cond = conditionNamed(p, c.nome);
    ASSERT_NE(cond, nullptr) << c.nome;
    EXPECT_EQ(ymd(cond->DataPrimaDiagnosi), c.firstDiagnosis) << c.nome;
  }
  std::map<std::string, std::string> procedures;
  for (const auto& pr : p.Procedure) procedures[pr.Nome] = pr.Data ? ymd(*pr.Data) : "";
  EXPECT_EQ(procedures["emicolectomia"], "10/03/2020");
  EXPECT_EQ(procedures["appendicectomia"], "01/01/2008");
  EXPECT_EQ(procedures["tiroidectomia"], "01/01/2001");
  for (const auto& c : a.patient.Conditions)
    if (c.Nome == "frattura_femore") EXPECT_EQ(c.Diagnosi, "") << "la frattura non prende l'anno dell'appendicectomia";
}

// A reprint is dated by no print day, a report signed «Cremona, 14 maggio 2026» by that day, and a
// value of a report of uncertain date is never the current one beside a reliably dated value.
// Near miss: a report with its own labelled date and a later print date keeps its own date.
TEST_F(ReportDates, ReprintsAndWrittenMonths) {
  FullAnalysis a = analyse("ristampe_e_mesi_scritti");
  ASSERT_TRUE(a.profile);
  const engine::ClinicalProfile& p = *a.profile;
  std::map<std::string, const engine::DocParsed*> docs;
  for (const auto& d : p.Documenti) docs[d.NomeFile] = &d;
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(ymd(docs["visita_endocrinologica.rtf"]->DataDocumento), "14/05/2026");
  EXPECT_EQ(ymd(docs["esami_aprile.rtf"]->DataDocumento), "05/04/2026");
  EXPECT_EQ(ymd(docs["ristampa_esami_tiroide.rtf"]->DataDocumento), "");
  EXPECT_TRUE(docs["ristampa_esami_tiroide.rtf"]->DataInaffidabile);

  std::map<std::string, const engine::ProfiloValore*> values;
  for (const auto& v : p.ValoriLab) values[v.Nome] = &v;
  ASSERT_TRUE(values.count("TSH"));
  EXPECT_EQ(values["TSH"]->Valore, "2.10");
  EXPECT_EQ(values["TSH"]->Sorgente, "visita_endocrinologica.rtf");
  ASSERT_TRUE(values.count("FT4"));
  EXPECT_EQ(values["FT4"]->Sorgente, "visita_endocrinologica.rtf");
  // Only the reprint measured the antibodies: its value stays, the only one there is.
  ASSERT_TRUE(values.count("anti_TPO"));
  EXPECT_EQ(values["anti_TPO"]->Sorgente, "ristampa_esami_tiroide.rtf");
}

// The page cites a series from the report of the value it shows as current, the newest.
TEST_F(ReportDates, SeriesSourceIsTheNewestValuesReport) {
  FullAnalysis a = analyse("ristampe_e_mesi_scritti");
  bool seen = false;
  for (const auto& s : a.patient.LabSeries) {
    if (s.Nome != "TSH") continue;
    seen = true;
    ASSERT_FALSE(s.Punti.empty());
    EXPECT_EQ(s.Punti.back().Data, "14/05/2026");
    EXPECT_EQ(s.Fonte, "visita_endocrinologica.rtf");
  }
  EXPECT_TRUE(seen);
}

// A discharge letter of an acute admission and a later diabetes visit: the scale table's discharge
// column is the current Barthel and NIHSS (and Q2 is not proposed on the admission Barthel), the
// emergency-room and admission values are no recent finding of the decorso, the saturation is the
// discharge's, and the insulin dose is the later visit's. Near misses: a table whose second
// column is an earlier value keeps its first, and a drug the later visit names without a dose
// keeps the dose it had.
TEST_F(ReportDates, AdmissionAndDischargeValues) {
  FullAnalysis a = analyse("ricovero_e_controlli");
  ASSERT_TRUE(a.profile);
  const engine::ClinicalProfile& p = *a.profile;
  std::map<std::string, const engine::ProfiloValore*> values;
  for (const auto& v : p.ValoriLab) values[v.Nome] = &v;
  ASSERT_TRUE(values.count("barthel"));
  EXPECT_EQ(values["barthel"]->Valore, "60");
  ASSERT_TRUE(values.count("saturazione_O2"));
  EXPECT_EQ(values["saturazione_O2"]->Valore, "96");
  ASSERT_TRUE(values.count("creatinina"));
  EXPECT_EQ(values["creatinina"]->Valore, "1.3");

  EXPECT_FALSE(text::Contains(a.texts.Decorso, "PaO2")) << a.texts.Decorso;
  EXPECT_FALSE(text::Contains(a.texts.Decorso, "87")) << a.texts.Decorso;
  EXPECT_FALSE(text::Contains(a.texts.Decorso, "Barthel 25")) << a.texts.Decorso;

  std::map<std::string, std::string> doses;
  for (const auto& t : p.Terapie)
    for (const auto& f : t.Farmaci) doses[f.PrincipioAttivo] = f.Dose;
  EXPECT_EQ(doses["insulina_degludec"], "26 UI");
  EXPECT_EQ(doses["bisoprololo"], "2,5 mg");
  EXPECT_EQ(doses["metformina"], "1000 mg");

  AnalysisResult r = runAnalysis(Config{}, nullptr, AnalysisRequest{.Dir = dir("ricovero_e_controlli")});
  for (const auto& q : r.Quesiti)
    if (q.Codice == "Q2") EXPECT_FALSE(text::Contains(q.Motivazione, "Barthel")) << q.Motivazione;
}

}  // namespace
}  // namespace breluna::analysis
