// The scores of small folders as their definitions count them: a hypertension and a diabetes
// written inside the heart disease and the nephropathy they caused still count; a relative's do
// not; a pressure at target is no uncontrolled hypertension; a written NYHA range is shown as
// written; routine outpatient tests give no SOFA or NEWS2 verdict.
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "engine/scores/scores.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class PunteggiCartelle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    started_ = StartQuietly();
  }
  static std::optional<engine::ClinicalProfile> Profile(const std::string& folder) {
    auto got = QuietProfileOf("punteggi/" + folder);
    if (!got) return std::nullopt;
    return got->profile;
  }
  void SetUp() override { ASSERT_TRUE(started_); }
  static inline bool started_ = false;
};

// The age item follows the day the test runs; every other item is checked as written.
TEST_F(PunteggiCartelle, ComponentsComeFromTheConditionsAndValues) {
  using Strings = std::vector<std::string>;
  struct Case {
    std::string folder, key, stadio;
    Strings presenti;  // factors that must be there
    Strings assenti;   // factor prefixes that must not
  } cases[] = {
      // A woman of 79 with heart failure secondary to hypertensive heart disease and a type 2
      // diabetes complicated by nephropathy: C, H, A2, D and Sc, 6 of 9.
      {"fa_cardiopatia_ipertensiva", "CHA2DS2-VASc", "Alto",
       {"C=1 scompenso", "H=1 ipertensione", "D=1 diabete", "Sc=1 sesso femminile"}, {}},
      // 132/78 «a target»: no H. A diabetic nephropathy at creatinine 1,3 is no abnormal renal
      // function: no A.
      {"fa_cardiopatia_ipertensiva", "HAS-BLED", "Basso", {}, {"H=", "A="}},
      {"fa_cardiopatia_ipertensiva", "Charlson", "Alto", {"Scompenso cardiaco +1", "Diabete con complicanze +2"},
       {"Nefropatia", "Diabete +1"}},
      {"fa_cardiopatia_ipertensiva", "NYHA", "Classe I-II", {}, {}},
      // Heart rate and pressure of a visit, counts and creatinine of a laboratory: no verdict.
      {"fa_cardiopatia_ipertensiva", "NEWS2", "dati insufficienti", {}, {}},
      {"fa_cardiopatia_ipertensiva", "SOFA", "dati insufficienti", {}, {}},
      // The father's hypertension and the mother's diabetic nephropathy are not hers.
      {"fa_parenti_ipertesi", "CHA2DS2-VASc", "Alto", {"Sc=1 sesso femminile"}, {"H=", "D=", "C="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.key);
    auto p = Profile(c.folder);
    ASSERT_TRUE(p.has_value());
    auto it = p->ScoreClinici.find(c.key);
    ASSERT_NE(it, p->ScoreClinici.end());
    const engine::ScoreClinico& s = it->second;
    EXPECT_EQ(s.Stadio, c.stadio) << s.Descrizione;
    for (const auto& f : c.presenti) EXPECT_NE(std::find(s.Fattori.begin(), s.Fattori.end(), f), s.Fattori.end()) << f;
    for (const auto& f : c.assenti)
      for (const auto& have : s.Fattori) EXPECT_FALSE(have.starts_with(f)) << have;
  }
  // The hypertensive and diabetic woman's total: the four items above and her age (2 from 75).
  auto p = Profile("fa_cardiopatia_ipertensiva");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->ScoreClinici.at("CHA2DS2-VASc").Valore, 6);
}

}  // namespace
}  // namespace breluna::analysis
