#include "analysis/folder_profile.h"

#include <gtest/gtest.h>

#include <algorithm>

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

std::vector<std::string> docNames(const engine::ClinicalProfile& p) {
  std::vector<std::string> names;
  for (const auto& d : p.Documenti) names.push_back(d.NomeFile);
  return names;
}

// `breluna-inspect profile` and the program must show one profile: on the demonstration folder
// (a scanned page among native files), on a folder with a byte-for-byte copy and a reprint of
// the same visit, and on one with a reprint and a portal download filed in a subfolder.
TEST_F(FolderProfileTest, InspectionAndProgramGiveTheSameProfile) {
  struct Case {
    std::string dir;
    std::vector<std::string> documents;  // empty: not checked here
  } cases[] = {
      {testutil::SourceDir() + "/demo/Referti demo", {}},
      {dataDir("copie_e_duplicati"), {"ecografia_addome.pdf", "visita_reumatologica.pdf"}},
      {dataDir("documenti_ristampati"),
       {"Commissione INPS allegato 2.pdf", "Lettera dimissione pneumologia.pdf", "visita_diabetologica.pdf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    auto inspected = ProfileOfFolder(c.dir);
    ASSERT_TRUE(inspected.has_value()) << inspected.error().message;
    AnalysisResult driven = runAnalysis(Config{}, nullptr, AnalysisRequest{.Dir = c.dir});
    ASSERT_TRUE(driven.Profilo);
    const engine::ClinicalProfile& a = inspected->profile;
    const engine::ClinicalProfile& b = *driven.Profilo;

    Json ja = engine::ToJson(a), jb = engine::ToJson(b);
    ASSERT_FALSE(ja["condizioni"].empty());
    for (const auto& [key, value] : jb.items()) EXPECT_EQ(ja.value(key, Json()), value) << key;
    EXPECT_EQ(ja.size(), jb.size());
    // The documents the profile rests on, text and origin included.
    ASSERT_EQ(docNames(a), docNames(b));
    for (size_t i = 0; i < a.Documenti.size(); ++i) {
      EXPECT_EQ(a.Documenti[i].Testo, b.Documenti[i].Testo) << a.Documenti[i].NomeFile;
      EXPECT_EQ(a.Documenti[i].DataInaffidabile, b.Documenti[i].DataInaffidabile);
      EXPECT_EQ(a.Documenti[i].SorgentePortale, b.Documenti[i].SorgentePortale);
    }
    if (!c.documents.empty()) {
      std::vector<std::string> names = docNames(a);
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, c.documents);
    }
    // The tool's warning lines are the program's, up to the profile.
    ASSERT_LE(inspected->warnings.size(), driven.Warnings.size());
    EXPECT_TRUE(std::equal(inspected->warnings.begin(), inspected->warnings.end(), driven.Warnings.begin()));
    // Every row ran once, in order, and was timed.
    const auto rows = engine::ProfilePasses();
    ASSERT_EQ(inspected->trace.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(inspected->trace[i].name, rows[i].name);
  }
}

// A copy, byte for byte or reprinted, adds no second source to what its original says.
TEST_F(FolderProfileTest, CopiesAddNoSources) {
  auto got = ProfileOfFolder(dataDir("copie_e_duplicati"));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->profile.Condizioni.size(), 2u);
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
