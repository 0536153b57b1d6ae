#include "analysis/folder_profile.h"

#include <gtest/gtest.h>

#include "analysis/run_analysis.h"
#include "app/startup.h"
#include "common/log.h"
#include "engine/model/profilo_clinico.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// `breluna-inspect profile` and the analysis driver reach the profile by two roads (the tool
// reads the folder itself, the driver through its phases) but run one pass list: on the
// demonstration folder they must agree on everything but the attached documents' own records.
TEST(FolderProfileTest, InspectAndDriverRunTheSamePasses) {
  log::SetStderrEnabled(false);
  ASSERT_TRUE(app::RunStartup().has_value());
  const std::string demo = testutil::SourceDir() + "/demo/Referti demo";
  auto inspected = ProfileOfFolder(demo);
  ASSERT_TRUE(inspected.has_value()) << inspected.error().message;
  AnalysisRequest req;
  req.Dir = demo;
  AnalysisResult driven = runAnalysis(Config{}, nullptr, req);
  log::SetStderrEnabled(true);
  ASSERT_TRUE(driven.Profilo);

  Json a = engine::ToJson(inspected->profile), b = engine::ToJson(*driven.Profilo);
  ASSERT_FALSE(a["condizioni"].empty());
  EXPECT_EQ(a["condizioni"], b["condizioni"]);
  EXPECT_EQ(a.value("filtered_conds", Json()), b.value("filtered_conds", Json()));
  a.erase("documenti");
  b.erase("documenti");
  EXPECT_EQ(a, b);
  EXPECT_EQ(inspected->profile.Documenti.size(), driven.Profilo->Documenti.size());
  // Every row ran once, in order, and was timed.
  const auto rows = engine::ProfilePasses();
  ASSERT_EQ(inspected->trace.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(inspected->trace[i].name, rows[i].name);
}

}  // namespace
}  // namespace breluna::analysis
