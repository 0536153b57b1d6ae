#include <gtest/gtest.h>

#include "analysis/run_analysis.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/sections/certificato_decorso.h"
#include "engine/tagging/metatag.h"
#include "parser/pdf_fixture.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class OneNowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log::SetStderrEnabled(false);
    ASSERT_TRUE(app::RunStartup().has_value());
    log::SetStderrEnabled(true);
  }
};

// A discharge letter of April 2024 for a man born on 12 March 1955 (his code says so).
engine::DocParsed Letter() {
  engine::DocParsed d;
  d.NomeFile = "lettera_dimissione.pdf";
  d.TipoReferto = "Lettera di dimissione";
  d.DataDocumento = *MakeDate(2024, 4, 10);
  d.Testo =
      "AZIENDA SOCIO SANITARIA TERRITORIALE DI MONZA\n"
      "U.O. Ortopedia e Traumatologia\n"
      "LETTERA DI DIMISSIONE\n"
      "Monza, 10/04/2024\n"
      "Paziente: BIANCHI LUIGI - C.F. BNCLGU55C12F205M\n"
      "Diagnosi di dimissione: frattura del collo del femore destro del 20/03/2024 trattata con endoprotesi.\n"
      "Anamnesi patologica remota: diabete mellito tipo 2 noto dal 2009 complicato da retinopatia diabetica, in "
      "terapia con metformina. "
      "Ipertensione arteriosa. Fibrillazione atriale di nuova insorgenza durante il ricovero.\n"
      "Terapia alla dimissione: metformina 500 mg 1 cp x 2; ramipril 5 mg 1 cp al mattino.\n";
  return d;
}

// The profile and the texts at a given «now», whatever day the clock says: the age, the over-70
// review and the recent onset in the decorso follow the analysis's now.
TEST_F(OneNowTest, AgeAndRecencyFollowTheGivenNow) {
  const std::vector<engine::DocParsed> docs{Letter()};
  std::vector<engine::ClinicalTag> tags = engine::TagDocument(docs[0]);
  struct Case {
    Time now;
    int age;
    bool oldAgeReview;  // the over-70 review (age at least 70)
    bool recentOnset;   // the fibrillation of April 2024 within 180 days of now
    const char* opening;
  } cases[] = {
      {*MakeDate(2026, 6, 15), 71, true, false, "Paziente di 71 anni"},
      {*MakeDate(2024, 6, 15), 69, false, true, "Paziente di 69 anni"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FormatDMY(c.now));
    log::SetStderrEnabled(false);
    engine::ProfileOutcome out = engine::FinishProfile(engine::StartProfile(tags, c.now), {docs, "BNCLGU55C12F205M", c.now});
    log::SetStderrEnabled(true);
    const engine::ClinicalProfile& p = out.profile;
    EXPECT_EQ(p.AnalysisNow, c.now);
    EXPECT_EQ(p.Eta, c.age);
    EXPECT_EQ(p.Mess1750Eval.has_value(), c.oldAgeReview);
    const std::string rules = engine::GenerateFallbackDecorso(&p);
    EXPECT_EQ(text::Contains(rules, "Recentemente (04/2024), insorgenza di fibrillazione atriale."), c.recentOnset) << rules;
    auto composed = compose::ComposeDecorsoV2(p);
    ASSERT_TRUE(composed.has_value()) << composed.error().message;
    EXPECT_TRUE(composed->starts_with(c.opening)) << *composed;
  }
}

// The driver reads the clock once and hands that same «now» to the profile and the result.
TEST_F(OneNowTest, TheDriverReadsTheClockOnce) {
  testutil::TempDir dir;
  dir.Write("lettera.pdf", testutil::TextPDF({text::Split(Letter().Testo, "\n")}));
  const Time today = *MakeDateTime(2026, 6, 15, 12, 0, 0);
  int reads = 0;
  Steps steps = RealSteps();
  steps.Clock = [&] {
    ++reads;
    return today;
  };
  log::SetStderrEnabled(false);
  AnalysisResult r = runAnalysis(Config{}, nullptr, AnalysisRequest{.Dir = dir.path()}, steps);
  log::SetStderrEnabled(true);
  EXPECT_EQ(r.AnalysisNow, today);
  ASSERT_TRUE(r.Profilo);
  EXPECT_EQ(r.Profilo->AnalysisNow, today);
  EXPECT_EQ(r.Profilo->Eta, 71);
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace breluna::analysis
