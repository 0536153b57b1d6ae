#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/analyze_full.h"
#include "analysis/folder_profile.h"
#include "analysis/text_generation.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/model/profilo_clinico.h"
#include "engine/sections/decide_certificate_facts.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// The certificate texts of the small folders beside this test, composed as the page gets them.
class CertificateTexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(StartQuietly());
  }
  static engine::ClinicalProfile Folder(const std::string& name) {
    auto got = QuietProfileOf(name, Today());
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    return got ? got->profile : engine::ClinicalProfile{};
  }
  // The day every analysis of this suite runs on.
  static Steps Today() { return StepsAt(*MakeDate(2026, 6, 15)); }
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
  for (const char* want : {"Barthel 70/100 (03/2025)", "mRS 2 (05/2024)", "EDSS 3,5 (05/2024)"})
    EXPECT_TRUE(text::Contains(status, want)) << want << " in " << status;
  // The walking aid grades the stroke: it is written with it, dated, and not said again.
  EXPECT_TRUE(text::Contains(d, "ictus ischemico con emiparesi destra") && text::Contains(d, "03/2025: deambula con deambulatore"))
      << d;
  for (const char* unwanted : {"Barthel 35", "Barthel 90", "ossigeno", "dialitico", "deambulatore"})
    EXPECT_FALSE(text::Contains(status, unwanted)) << unwanted << " in " << status;
  EXPECT_LE(text::RuneCount(d), 1000u);
}

// One visit of 2025 that gives a diagnosis year for the diabetes only, an operation year beside the
// hypertension and no year for the lung disease: each anamnesi year is the condition's own, and the
// visit's date is nobody's onset. The undated conditions open the text in a sentence of their own.
TEST_F(CertificateTexts, AnamnesiYearsAreTheConditionsOwn) {
  const engine::ClinicalProfile p = Folder("anni_anamnesi");
  auto anamnesi = compose::ComposeAnamnesiV2(p);
  ASSERT_TRUE(anamnesi.has_value()) << anamnesi.error().message;
  const std::string& a = *anamnesi;
  EXPECT_TRUE(a.starts_with("Data da precisare: ")) << a;
  const size_t diabetes = a.find(". 2008: Diabete mellito tipo 2");
  ASSERT_NE(diabetes, std::string::npos) << a;
  for (const char* unwanted : {"2025", "2011:"}) EXPECT_FALSE(text::Contains(a, unwanted)) << unwanted << " in " << a;
  for (const char* undated : {"Ipertensione arteriosa", "Broncopneumopatia cronica ostruttiva"})
    EXPECT_LT(a.find(undated), diabetes) << undated << " in " << a;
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
  auto full = AnalyzeFullEx(testutil::SourceDir() + "/tests/analysis/data/stato_funzionale", {}, nullptr, Today());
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

// The last profile pass decides the facts the texts read: on a patient whose rectal cancer has
// spread to bone, the metastases fold into the tumour's phrase, the conditions are
// grouped by body system and each has its invalidity result. Composing the texts afterwards
// reads the profile and changes none of it.
TEST_F(CertificateTexts, FactsComeFromThePassListAndComposingChangesNothing) {
  engine::ClinicalProfile p = Folder("fatti_certificato");
  ASSERT_TRUE(p.Certificato.has_value());
  const engine::CertificateFacts& f = *p.Certificato;

  ASSERT_EQ(f.FrasiMetastasi.size(), 1u);
  EXPECT_TRUE(text::Contains(f.FrasiMetastasi[0].Frase, "con metastasi")) << f.FrasiMetastasi[0].Frase;
  EXPECT_TRUE(text::Contains(f.FrasiMetastasi[0].Frase, "oss")) << f.FrasiMetastasi[0].Frase;
  // The folded metastases are left out of the conditions the sections list, and the tumour
  // that carries them is kept with its phrase in the facts' copy; the profile's tumour has none.
  ASSERT_FALSE(f.Ridondanti.empty());
  for (const auto& c : f.Mantenute) EXPECT_NE(c.Nome, "neoplasia_metastatica");
  auto tumour = std::ranges::find(p.Condizioni, f.FrasiMetastasi[0].Nome, &engine::ProfiloCondizione::Nome);
  ASSERT_NE(tumour, p.Condizioni.end());
  EXPECT_FALSE(text::Contains(tumour->Modifiers.ImpattoFunzionale, "metastasi")) << tumour->Modifiers.ImpattoFunzionale;
  auto kept = std::ranges::find(f.Mantenute, tumour->Nome, &engine::ProfiloCondizione::Nome);
  ASSERT_NE(kept, f.Mantenute.end());
  EXPECT_EQ(kept->Modifiers.ImpattoFunzionale, f.FrasiMetastasi[0].Frase);

  // Every kept condition in exactly one body-system group.
  size_t grouped = 0;
  for (const auto& g : f.Gruppi) grouped += g.Nomi.size();
  EXPECT_EQ(grouped, f.Mantenute.size());
  EXPECT_FALSE(f.ApparatoDi(tumour->Nome).empty());

  // The diabetic retinopathy has its decree result; the cancer counts for the certificate.
  const engine::InvaliditaCondizione* retina = f.InvaliditaDi("retinopatia_diabetica");
  ASSERT_NE(retina, nullptr);
  EXPECT_GT(retina->Pct, 0);
  EXPECT_FALSE(retina->Fonte.empty());
  const engine::InvaliditaCondizione* cancer = f.InvaliditaDi(tumour->Nome);
  ASSERT_NE(cancer, nullptr);
  EXPECT_TRUE(cancer->Invalidante);
  // The abnormal glycated haemoglobin is among the values the decorso cites.
  EXPECT_TRUE(std::ranges::any_of(f.LabEvidenziati, [](const auto& v) { return text::Contains(text::ToLower(v.Nome), "hba1c"); }));

  const std::string before = engine::ToJson(p).dump();
  const auto factsBefore = f.Mantenute.size();
  std::vector<std::string> warnings;
  const EstrazioneResult e = ComposeCertificateTexts(&p, true, warnings, nullptr);
  EXPECT_FALSE(e.Diagnosi.empty());
  EXPECT_EQ(engine::ToJson(p).dump(), before);
  EXPECT_EQ(p.Certificato->Mantenute.size(), factsBefore);
}

// The texts route recomposes from the analysis's profile with the physician's corrections: an
// excluded condition leaves every text, and excluding the tumour gives its metastases back
// their own line, since the facts are decided again on the corrected profile.
TEST_F(CertificateTexts, CorrectionsDecideTheFactsAgain) {
  log::SetStderrEnabled(false);
  auto full = AnalyzeFullEx(testutil::SourceDir() + "/tests/analysis/data/fatti_certificato", {}, nullptr, Today());
  log::SetStderrEnabled(true);
  ASSERT_TRUE(full.has_value()) << full.error().message;
  auto profile = full->profile;
  ASSERT_NE(profile, nullptr);
  ASSERT_TRUE(profile->Certificato.has_value());
  ASSERT_EQ(profile->Certificato->FrasiMetastasi.size(), 1u);
  const std::string tumour = profile->Certificato->FrasiMetastasi[0].Nome;

  const ComposedTexts same = RecomposeTexts(*profile, {});
  EXPECT_EQ(same.Diagnosi, full->texts.Diagnosi);
  ASSERT_TRUE(text::Contains(text::ToLower(same.Diagnosi), "retinopatia")) << same.Diagnosi;

  CondCorrection noRetina;
  noRetina.Nome = "retinopatia_diabetica";
  noRetina.Escluso = true;
  const ComposedTexts without = RecomposeTexts(*profile, {noRetina});
  for (const std::string* t : {&without.Anamnesi, &without.Diagnosi, &without.Decorso})
    EXPECT_FALSE(text::Contains(text::ToLower(*t), "retinopatia")) << *t;

  CondCorrection noTumour;
  noTumour.Nome = tumour;
  noTumour.Escluso = true;
  const ComposedTexts metastases = RecomposeTexts(*profile, {noTumour});
  EXPECT_TRUE(text::Contains(metastases.Diagnosi, "Metastasi ossee")) << metastases.Diagnosi;
  EXPECT_FALSE(text::Contains(text::ToLower(metastases.Diagnosi), "retto")) << metastases.Diagnosi;
  // The analysis's profile itself is left as it was.
  EXPECT_EQ(profile->Certificato->FrasiMetastasi.size(), 1u);
}

// A patient with a pancreatic cancer spread to the liver, atrial fibrillation, hypertension and
// diabetes, whose cardiology visit also tells the mother's breast cancer and a father's diabetes.
// The facts are a function of the profile alone: deciding them and composing every text leaves
// the profile's JSON as it was. The mother's cancer is in no text, while the patient's own
// diabetes, written beside the family history, is; the page's diagnosi, the certificate's and the
// invalidity marks are one.
TEST_F(CertificateTexts, FactsArePureAndTheOneDiagnosiLeavesFamilyHistoryOut) {
  log::SetStderrEnabled(false);
  auto full = AnalyzeFullEx(testutil::SourceDir() + "/tests/analysis/data/correzioni_medico", {}, nullptr, Today());
  log::SetStderrEnabled(true);
  ASSERT_TRUE(full.has_value()) << full.error().message;
  const engine::ClinicalProfile& p = *full->profile;
  ASSERT_TRUE(std::ranges::any_of(p.Condizioni, [](const auto& c) { return c.Nome == "familiarita_oncologica"; }))
      << "the fixture must hold the family history the texts leave out";

  const std::string before = engine::ToJson(p).dump();
  const engine::CertificateFacts again = engine::DecideCertificateFacts(p);
  const ComposedTexts texts = ComposeTexts(p);
  EXPECT_EQ(engine::ToJson(p).dump(), before);
  EXPECT_EQ(again.TestoDiagnosi, p.Certificato->TestoDiagnosi);
  for (const auto& c : p.Condizioni) EXPECT_FALSE(text::Contains(c.Modifiers.ImpattoFunzionale, "metastasi")) << c.Nome;
  ASSERT_FALSE(again.FrasiMetastasi.empty());

  // One diagnosi: the page's, the certificate's (which the checks read), the facts' groups in
  // the composer's wording.
  EXPECT_EQ(full->texts.Diagnosi, compose::ComposeDiagnosiRaggruppata(p));
  EXPECT_EQ(texts.Diagnosi, full->texts.Diagnosi);
  EXPECT_EQ(composeDiagnosiBreluna(p), full->texts.Diagnosi);
  for (const std::string* t : {&texts.Anamnesi, &texts.Diagnosi, &texts.Decorso}) {
    EXPECT_FALSE(text::Contains(text::ToLower(*t), "familiarit")) << *t;
    EXPECT_FALSE(text::Contains(text::ToLower(*t), "mammell")) << *t;
  }
  EXPECT_TRUE(text::Contains(texts.Diagnosi, "Diabete mellito tipo 2")) << texts.Diagnosi;
  EXPECT_TRUE(text::Contains(texts.Decorso, "con metastasi epatiche")) << texts.Decorso;
  // A condition is marked invalidating on the page exactly when the diagnosi lists it so.
  const auto& inv = p.Certificato->Diagnosi.Invalidanti;
  for (const auto& c : full->patient.Conditions)
    EXPECT_EQ(c.Invalidante, std::ranges::any_of(inv, [&](const auto& e) { return e.Nome == c.Nome; })) << c.Nome;
  for (const auto& c : full->patient.Conditions) EXPECT_NE(c.Nome, "familiarita_oncologica");
}

// The physician's corrections recompute the facts, the scores, the red flags, the invalidity
// marks and every text, each case alone and in the order a physician makes them; excluding the
// metastasis takes its phrase out of the tumour's lines, excluding the atrial fibrillation its
// thromboembolic risk score and that score's flag, and a rename made before a report is excluded
// still holds on the new picture.
TEST_F(CertificateTexts, CorrectionsRecomputeFactsScoresFlagsAndTexts) {
  const std::string dir = testutil::SourceDir() + "/tests/analysis/data/correzioni_medico";
  log::SetStderrEnabled(false);
  auto full = AnalyzeFullEx(dir, {}, nullptr, Today());
  log::SetStderrEnabled(true);
  ASSERT_TRUE(full.has_value()) << full.error().message;
  const engine::ClinicalProfile& p = *full->profile;
  const std::string profileBefore = engine::ToJson(p).dump();
  auto hasFlag = [](const Patient& pt, std::string_view word) {
    return std::ranges::any_of(pt.Flags, [&](const Flag& f) { return text::Contains(text::ToLower(f.T + " " + f.D), word); });
  };
  auto hasScore = [](const Patient& pt, std::string_view id) {
    return std::ranges::any_of(pt.Scores, [&](const Score& s) { return s.ID == id; });
  };
  ASSERT_TRUE(hasScore(full->patient, "CHA2DS2-VASc"));
  ASSERT_TRUE(hasFlag(full->patient, "vasc"));
  // The metastasis is written with its primary tumour, as in every text.
  ASSERT_TRUE(text::Contains(full->texts.Diagnosi, "con metastasi epatiche")) << full->texts.Diagnosi;

  const CondCorrection noMetastasis{.Nome = "neoplasia_metastatica", .Escluso = true};
  const CondCorrection noFibrillation{.Nome = "fibrillazione_atriale", .Escluso = true};
  const CondCorrection renamed{.Nome = "ipertensione", .Label = "Ipertensione arteriosa di grado 2"};
  struct Case {
    const char* what;
    std::vector<CondCorrection> corrections;
    std::vector<const char*> absent, present;  // in the anamnesi, the diagnosi and the decorso together
    bool anticoagulationScore;
  } cases[] = {
      {"none", {}, {"familiarit"}, {"con metastasi epatiche", "Fibrillazione atriale"}, true},
      {"metastasis excluded", {noMetastasis}, {"metastasi"}, {"Fibrillazione atriale", "pancreas"}, true},
      {"fibrillation excluded", {noFibrillation}, {"fibrillazione"}, {"con metastasi epatiche"}, false},
      {"renamed", {renamed}, {"Ipertensione arteriosa essenziale"}, {"Ipertensione arteriosa di grado 2"}, true},
      {"all three", {renamed, noMetastasis, noFibrillation}, {"metastasi", "fibrillazione"}, {"Ipertensione arteriosa di grado 2"}, false},
  };
  for (const auto& c : cases) {
    const CorrectedAnalysis got = ApplyCorrections(full->patient, p, c.corrections);
    const std::string all = got.texts.Anamnesi + "\n" + got.texts.Diagnosi + "\n" + got.texts.Decorso;
    for (const char* w : c.absent) EXPECT_FALSE(text::Contains(text::ToLower(all), text::ToLower(w))) << c.what << ": " << w << " in " << all;
    for (const char* w : c.present) EXPECT_TRUE(text::Contains(all, w)) << c.what << ": " << w << " not in " << all;
    EXPECT_EQ(hasScore(got.patient, "CHA2DS2-VASc"), c.anticoagulationScore) << c.what;
    EXPECT_EQ(hasFlag(got.patient, "vasc"), c.anticoagulationScore) << c.what;
    EXPECT_EQ(got.patient.Correzioni.size(), c.corrections.size()) << c.what;
    // The excluded conditions stay in the picture for the physician to restore them.
    EXPECT_EQ(got.patient.Conditions.size(), full->patient.Conditions.size()) << c.what;
  }
  EXPECT_EQ(engine::ToJson(p).dump(), profileBefore);

  // A report excluded after the rename: the new analysis's picture takes the rename again.
  log::SetStderrEnabled(false);
  auto without = AnalyzeFullEx(dir, {"visita_oncologica_2026-01-22.rtf"}, nullptr, Today());
  log::SetStderrEnabled(true);
  ASSERT_TRUE(without.has_value()) << without.error().message;
  const CorrectedAnalysis later = ApplyCorrections(without->patient, *without->profile, {renamed});
  EXPECT_TRUE(text::Contains(later.texts.Diagnosi, "Ipertensione arteriosa di grado 2")) << later.texts.Diagnosi;
  EXPECT_FALSE(text::Contains(text::ToLower(later.texts.Diagnosi), "pancreas")) << later.texts.Diagnosi;
}

}  // namespace
}  // namespace breluna::analysis
