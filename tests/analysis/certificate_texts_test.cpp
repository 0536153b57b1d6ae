#include <gtest/gtest.h>

#include "analysis/analyze_full.h"
#include "analysis/folder_profile.h"
#include "analysis/text_generation.h"
#include "app/startup.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// The certificate texts of the small folders beside this test, composed as the page gets them.
class CertificateTexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log::SetStderrEnabled(false);
    ASSERT_TRUE(app::RunStartup().has_value());
    log::SetStderrEnabled(true);
  }
  static engine::ClinicalProfile Folder(const std::string& name) {
    log::SetStderrEnabled(false);
    auto got = ProfileOfFolder(testutil::SourceDir() + "/tests/analysis/data/" + name);
    log::SetStderrEnabled(true);
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    return got ? got->profile : engine::ClinicalProfile{};
  }
  ScopedClock clock_{*MakeDate(2026, 6, 15)};
};

// A rehabilitation discharge, an older neurological visit and a nephrology visit that only plans
// dialysis: the decorso states each scale once, from the newest report, dated; the admission
// Barthel and the older Barthel give way; the denied oxygen and the planned dialysis are not a status.
TEST_F(CertificateTexts, DecorsoStatesTheReportedFunctionalStatus) {
  const engine::ClinicalProfile p = Folder("stato_funzionale");
  auto decorso = compose::ComposeDecorsoV2(p);
  ASSERT_TRUE(decorso.has_value()) << decorso.error().message;
  const std::string& d = *decorso;
  const size_t at = d.find("Stato funzionale: ");
  ASSERT_NE(at, std::string::npos) << d;
  const std::string status = d.substr(at, d.find('.', at) - at);
  for (const char* want : {"deambula con deambulatore (03/2025)", "Barthel 70/100 (03/2025)", "mRS 2 (05/2024)",
                           "EDSS 3,5 (05/2024)"})
    EXPECT_TRUE(text::Contains(status, want)) << want << " in " << status;
  for (const char* unwanted : {"Barthel 35", "Barthel 90", "ossigeno", "dialitico"})
    EXPECT_FALSE(text::Contains(status, unwanted)) << unwanted << " in " << status;
  EXPECT_LE(text::RuneCount(d), 1000u);
}

// One visit of 2025 that gives a diagnosis year for the diabetes only, an operation year beside the
// hypertension and no year for the lung disease: each anamnesi year is the condition's own, and the
// visit's date is nobody's onset.
TEST_F(CertificateTexts, AnamnesiYearsAreTheConditionsOwn) {
  const engine::ClinicalProfile p = Folder("anni_anamnesi");
  auto anamnesi = compose::ComposeAnamnesiV2(p);
  ASSERT_TRUE(anamnesi.has_value()) << anamnesi.error().message;
  const std::string& a = *anamnesi;
  EXPECT_TRUE(a.starts_with("2008: Diabete mellito tipo 2")) << a;
  for (const char* unwanted : {"2025", "2011:"}) EXPECT_FALSE(text::Contains(a, unwanted)) << unwanted << " in " << a;
  EXPECT_TRUE(text::Contains(a, "Ipertensione arteriosa")) << a;
  EXPECT_TRUE(text::Contains(a, "Broncopneumopatia cronica ostruttiva")) << a;
}

// The gravity box follows the decree's stages: a heart failure of class II and a kidney disease of
// stage G3a whose report denies dialysis do not tick it; a patient on haemodialysis does.
TEST_F(CertificateTexts, GravityBoxOnlyAtTheDecreesStage) {
  const std::pair<const char*, bool> cases[] = {{"gravita_senza_stadio", false}, {"gravita_in_dialisi", true}};
  for (auto [folder, want] : cases) {
    engine::ClinicalProfile p = Folder(folder);
    std::vector<std::string> warnings;
    const EstrazioneResult e = ComposeCertificateTexts(&p, true, warnings, nullptr);
    EXPECT_EQ(e.GravitaDM2007, want) << folder;
    EXPECT_FALSE(e.NeoplasiaInAtto) << folder;
  }
}

// The physician's corrections reach every text: a condition removed as a false positive leaves
// the anamnesi, the diagnosi and the decorso, a relabelled one is written with the new label in
// each, and the others stay; the profile itself is not changed.
TEST_F(CertificateTexts, CorrectionsReachEveryText) {
  const engine::ClinicalProfile p = Folder("anni_anamnesi");
  const ComposedTexts before = RecomposeTexts(p, {});
  for (const std::string* t : {&before.Anamnesi, &before.Diagnosi, &before.Decorso})
    ASSERT_TRUE(text::Contains(*t, "Broncopneumopatia") || text::Contains(*t, "broncopneumopatia")) << *t;

  const ComposedTexts after = RecomposeTexts(
      p, {{.Nome = "bpco", .Escluso = true}, {.Nome = "ipertensione", .Label = "Ipertensione arteriosa sistemica"}});
  for (const std::string* t : {&after.Anamnesi, &after.Diagnosi, &after.Decorso}) {
    EXPECT_FALSE(text::Contains(text::ToLower(*t), "broncopneumopatia")) << *t;
    EXPECT_TRUE(text::Contains(text::ToLower(*t), "diabete mellito tipo 2")) << *t;
  }
  EXPECT_TRUE(text::Contains(after.Anamnesi, "Ipertensione arteriosa sistemica")) << after.Anamnesi;
  EXPECT_TRUE(text::Contains(after.Diagnosi, "Ipertensione arteriosa sistemica")) << after.Diagnosi;
  EXPECT_FALSE(text::Contains(after.Anamnesi, "essenziale")) << after.Anamnesi;
  EXPECT_EQ(p.Condizioni.size(), 3u);
}

// The profile an analysis hands over beside its texts, recomposed without corrections, gives the
// very texts the analysis gave: the texts route recomposes the physician's corrections on it.
TEST_F(CertificateTexts, AnalysisProfileRecomposesTheAnalysisTexts) {
  log::SetStderrEnabled(false);
  auto full = AnalyzeFullEx(testutil::SourceDir() + "/tests/analysis/data/stato_funzionale", {});
  log::SetStderrEnabled(true);
  ASSERT_TRUE(full.has_value()) << full.error().message;
  auto profile = full->profile;
  ASSERT_NE(profile, nullptr);
  const ComposedTexts again = RecomposeTexts(*profile, {});
  EXPECT_EQ(again.Anamnesi, full->texts.Anamnesi);
  EXPECT_EQ(again.Diagnosi, full->texts.Diagnosi);
  EXPECT_EQ(again.Decorso, full->texts.Decorso);
  EXPECT_FALSE(full->texts.Decorso.empty());
}

}  // namespace
}  // namespace breluna::analysis
