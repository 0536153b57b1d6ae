#include "analysis/folder_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "analysis/run_analysis.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/timeutil.h"
#include "engine/model/profilo_clinico.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class FolderProfileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(app::RunStartup().has_value()); }
  void SetUp() override { log::SetStderrEnabled(false); }
  void TearDown() override { log::SetStderrEnabled(true); }
};

std::string dataDir(std::string_view name) { return testutil::SourceDir() + "/tests/analysis/data/" + std::string(name); }

// The demonstration folder and every fixture folder that directly holds a file the folder scan
// reads.
std::vector<std::string> reportFolders() {
  namespace fs = std::filesystem;
  std::vector<std::string> out = {testutil::SourceDir() + "/demo/Referti demo"};
  auto isReport = [](const fs::directory_entry& e) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return e.is_regular_file() && (ext == ".pdf" || ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".rtf" ||
                                   ext == ".docx");
  };
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(testutil::SourceDir() + "/tests")) {
    if (!e.is_directory()) continue;
    const fs::path rel = fs::relative(e.path(), testutil::SourceDir() + "/tests");
    if (std::find(rel.begin(), rel.end(), fs::path("data")) == rel.end()) continue;
    if (std::any_of(fs::directory_iterator(e.path()), fs::directory_iterator(), isReport))
      found.push_back(e.path().string());
  }
  std::sort(found.begin(), found.end());
  out.insert(out.end(), found.begin(), found.end());
  return out;
}

std::vector<std::string> docNames(const engine::ClinicalProfile& p) {
  std::vector<std::string> names;
  for (const auto& d : p.Documenti) names.push_back(d.NomeFile);
  return names;
}

// `breluna-inspect profile` (the analysis stopped at its profile) and the program (the whole
// analysis) must show one profile on every folder of reports: the demonstration folder (a
// scanned page among native files), a folder with a byte-for-byte copy and a reprint of the
// same visit, one with a reprint and a portal download filed in a subfolder, and the rest.
TEST_F(FolderProfileTest, InspectionAndProgramGiveTheSameProfile) {
  const std::map<std::string, std::vector<std::string>> documents = {
      {dataDir("copie_e_duplicati"), {"ecografia_addome.pdf", "visita_reumatologica.pdf"}},
      {dataDir("documenti_ristampati"),
       {"Commissione INPS allegato 2.pdf", "Lettera dimissione pneumologia.pdf", "visita_diabetologica.pdf"}},
  };
  const std::vector<std::string> folders = reportFolders();
  for (const auto& [dir, _] : documents) EXPECT_NE(std::find(folders.begin(), folders.end(), dir), folders.end()) << dir;
  for (const auto& dir : folders) {
    SCOPED_TRACE(dir);
    Analysis inspected(AnalysisRequest{.Dir = dir});
    ASSERT_TRUE(inspected.runUntil(Stage::Profile)) << inspected.result().Warnings.back();
    AnalysisResult driven = runAnalysis(Config{}, nullptr, AnalysisRequest{.Dir = dir});
    const engine::ClinicalProfile& a = *inspected.profile();
    if (!driven.Profilo) {
      // Nothing structured: the program retains no profile and says so.
      EXPECT_TRUE(a.Condizioni.empty() && a.ValoriLab.empty() && a.Terapie.empty());
      EXPECT_NE(std::find(driven.Warnings.begin(), driven.Warnings.end(),
                          "Nessun dato clinico strutturato estratto — nessun profilo clinico: codici e testi del certificato restano vuoti"),
                driven.Warnings.end());
      continue;
    }
    const engine::ClinicalProfile& b = *driven.Profilo;

    // The texts step writes nothing into the profile, so the two agree in every field as they are
    // (the tumour's «con metastasi …» phrase included, written by the last pass of the list).
    Json ja = engine::ToJson(a), jb = engine::ToJson(b);
    for (const auto& [key, value] : jb.items()) EXPECT_EQ(ja.value(key, Json()), value) << key;
    EXPECT_EQ(ja.size(), jb.size());
    // The documents the profile rests on, text and origin included.
    ASSERT_EQ(docNames(a), docNames(b));
    for (size_t i = 0; i < a.Documenti.size(); ++i) {
      EXPECT_EQ(a.Documenti[i].Testo, b.Documenti[i].Testo) << a.Documenti[i].NomeFile;
      EXPECT_EQ(a.Documenti[i].DataInaffidabile, b.Documenti[i].DataInaffidabile);
      EXPECT_EQ(a.Documenti[i].SorgentePortale, b.Documenti[i].SorgentePortale);
    }
    if (auto want = documents.find(dir); want != documents.end()) {
      std::vector<std::string> names = docNames(a);
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, want->second);
    }
    // The tool's warning lines are the program's, up to the profile.
    const auto& warnings = inspected.result().Warnings;
    ASSERT_LE(warnings.size(), driven.Warnings.size());
    EXPECT_TRUE(std::equal(warnings.begin(), warnings.end(), driven.Warnings.begin()));
    // Every row ran once, in order, and was timed.
    const auto rows = engine::ProfilePasses();
    ASSERT_EQ(inspected.passTrace().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(inspected.passTrace()[i].name, rows[i].name);
  }
}

// A copy, byte for byte or reprinted, adds no second source to what its original says.
TEST_F(FolderProfileTest, CopiesAddNoSources) {
  auto got = ProfileOfFolder(dataDir("copie_e_duplicati"));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  // The rheumatoid arthritis of the visit and its reprint, the gallstones and the steatosis of
  // the ultrasound and its copy.
  ASSERT_EQ(got->profile.Condizioni.size(), 3u);
  for (const auto& c : got->profile.Condizioni) EXPECT_EQ(c.Sorgenti.size(), 1u) << c.Nome;
}

// Files kept under «altro» are reprints or downloads: the visit downloaded from the INPS portal
// is no clinical report (its atrial fibrillation is not a finding), the reprinted discharge
// letter still tells its diagnosis but lends it no date, and neither counts as diagnostic
// documentation. The visit in the main folder keeps its own date.
TEST_F(FolderProfileTest, ReprintsAndPortalDownloadsAreNotDatedReports) {
  auto got = ProfileOfFolder(dataDir("documenti_ristampati"));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const engine::ClinicalProfile& p = got->profile;
  std::map<std::string, const engine::ProfiloCondizione*> byName;
  for (const auto& c : p.Condizioni) byName[c.Nome] = &c;
  EXPECT_FALSE(byName.count("fibrillazione_atriale"));
  ASSERT_TRUE(byName.count("bpco"));
  EXPECT_TRUE(IsZero(byName["bpco"]->Data));
  EXPECT_TRUE(IsZero(byName["bpco"]->DataUltimaMenzione));
  ASSERT_TRUE(byName.count("diabete_tipo2"));
  EXPECT_EQ(FormatDMY(byName["diabete_tipo2"]->Data), "18/06/2025");
  ASSERT_TRUE(p.Coverage);
  EXPECT_EQ(p.Coverage->NDocsDiagnostic, 1);
}

}  // namespace
}  // namespace breluna::analysis
