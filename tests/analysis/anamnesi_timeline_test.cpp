#include <algorithm>

#include <gtest/gtest.h>

#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/sections/certificato_anamnesi.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// The demonstration patient's conditions, oldest first and the undated last, as the anamnesi
// timeline receives them: every label written once, in order, within the lengths the anamnesi
// allows for each form.
TEST(AnamnesiTimelineDemo, EveryConditionOnceWithinItsLength) {
  log::SetStderrEnabled(false);
  ASSERT_TRUE(app::RunStartup().has_value());
  auto got = ProfileOfFolder(testutil::SourceDir() + "/demo/Referti demo");
  log::SetStderrEnabled(true);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const engine::ClinicalProfile& p = got->profile;

  const auto entries = engine::conditionTimelineEntries(p);
  ASSERT_GT(entries.size(), 5u);

  const std::string full = engine::buildAnamnesiTimeline(entries, false, p);
  const std::string compact = engine::buildAnamnesiTimeline(entries, true, p);
  EXPECT_TRUE(full.starts_with("2012: Diabete mellito tipo 2 con nefropatia")) << full;
  EXPECT_LE(text::RuneCount(full), 950u) << full;
  EXPECT_LE(text::RuneCount(compact), 900u) << compact;
  size_t at = 0;
  for (const auto& e : entries) {
    SCOPED_TRACE(e.label);
    size_t found = full.find(e.label, at);
    ASSERT_NE(found, std::string::npos);
    EXPECT_EQ(full.find(e.label, found + e.label.size()), std::string::npos);
    at = found + e.label.size();
  }
  const std::string summary = engine::buildAnamnesiTherapySummary(p);
  EXPECT_NE(summary.find("anticoagulante"), std::string::npos) << summary;
  EXPECT_NE(summary.find("insulina"), std::string::npos) << summary;
}

}  // namespace
}  // namespace breluna::analysis
