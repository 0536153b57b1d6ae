#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/run_analysis.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/timeutil.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/scores/clinical_alerts.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class GpRecordScoresTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(app::RunStartup().has_value()); }
};

bool hasAlert(const engine::ClinicalProfile& p, std::string_view message) {
  auto alerts = engine::GeneraClinicalAlerts(p);
  return std::any_of(alerts.begin(), alerts.end(), [&](const auto& a) { return a.Message == message; });
}

// Atrial fibrillation that only the GP's problem list records, beside an orthopaedic visit that
// says nothing of the heart: the program scores the thromboembolic and bleeding risk of the
// merged profile and raises the risk alert.
TEST_F(GpRecordScoresTest, FibrillationFromTheProblemListIsScored) {
  log::SetStderrEnabled(false);
  AnalysisResult r = runAnalysis(Config{}, nullptr,
                                 AnalysisRequest{.Dir = testutil::SourceDir() + "/tests/analysis/data/fibrillazione_da_mmg"});
  log::SetStderrEnabled(true);
  ASSERT_TRUE(r.Profilo);
  const auto& scores = r.Profilo->ScoreClinici;
  ASSERT_TRUE(scores.count("CHA2DS2-VASc"));
  ASSERT_TRUE(scores.count("HAS-BLED"));
  // Hypertension from the same list and the age (79) from the visit count; a hypertension with
  // no reading above 160 is no uncontrolled pressure, so HAS-BLED has the age alone.
  EXPECT_EQ(scores.at("CHA2DS2-VASc").Valore, 3);
  EXPECT_EQ(scores.at("HAS-BLED").Valore, 1);
  EXPECT_TRUE(hasAlert(*r.Profilo, "Rischio tromboembolico elevato (CHA2DS2-VASc = 3)"));
}

// The problem list decides: a fibrillation it records as healed, or a list without one, gives
// no score; an active one does, whatever the order of the documents.
TEST_F(GpRecordScoresTest, OnlyAnActiveProblemIsScored) {
  auto gp = [](std::string problems) {
    engine::DocParsed d;
    d.NomeFile = "stampa_millewin.pdf";
    d.SorgenteMillewin = true;
    d.Testo = "Cartella clinica di MARINI TERESA: stampa\nData stampa 14/07/2025\n\nLista dei problemi\n" + problems;
    return d;
  };
  engine::DocParsed visit;
  visit.NomeFile = "visita_ortopedica.pdf";
  visit.Testo = "VISITA ORTOPEDICA\nPaziente: MARINI TERESA, nata il 19/03/1947\nDiagnosi: gonartrosi destra.\n";
  struct Case {
    std::string problems;
    bool visitFirst;
    bool scored;
  } cases[] = {
      {"(427.31) Fibrillazione atriale (Nov 2023) (Attivo)\n", true, true},
      {"(427.31) Fibrillazione atriale (Nov 2023) (Attivo)\n", false, true},
      {"(427.31) Fibrillazione atriale (2019) (Risolto)\n", true, false},
      {"(427.5) Arresto cardiaco (2019) (Risolto)\n(401.9) Ipertensione arteriosa (2009) (Attivo)\n", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problems);
    engine::ProfileInputs in{.now = MakeDate(2026, 1, 15).value()};
    in.docs = c.visitFirst ? std::vector{visit, gp(c.problems)} : std::vector{gp(c.problems), visit};
    engine::ProfileOutcome out = engine::FinishProfile(engine::StartProfile({}, in.now), in);
    EXPECT_EQ(out.profile.ScoreClinici.count("CHA2DS2-VASc"), c.scored ? 1u : 0u);
    EXPECT_EQ(out.profile.ScoreClinici.count("HAS-BLED"), c.scored ? 1u : 0u);
  }
}

}  // namespace
}  // namespace breluna::analysis
