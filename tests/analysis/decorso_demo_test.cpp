#include <gtest/gtest.h>

#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/profile/label_enrichment.h"
#include "engine/sections/certificato_decorso.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// The demonstration patient's rule-based decorso: the dominant condition with its detail, then
// exactly its four next comorbidities in ranked order, the laboratory values not yet written, and
// the prognosis at the end, within 1000 characters and 1000 bytes.
TEST(DecorsoDemo, DominantConditionFourComorbiditiesAndPrognosis) {
  log::SetStderrEnabled(false);
  ASSERT_TRUE(app::RunStartup().has_value());
  auto got = ProfileOfFolder(testutil::SourceDir() + "/demo/Referti demo", StepsAt(*MakeDate(2026, 6, 15)));
  log::SetStderrEnabled(true);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const engine::ClinicalProfile& p = got->profile;

  const std::string d = engine::GenerateFallbackDecorso(&p);
  EXPECT_LE(text::RuneCount(d), 1000u);
  EXPECT_LE(d.size(), 1000u);
  EXPECT_TRUE(text::IsValidUTF8(d));

  const auto ranked = engine::startDecorso(p).ranked;
  ASSERT_GT(ranked.size(), 5u);
  // As the finished text writes it (the tidy-up drops a kidney stage before its bracket).
  auto label = [&](size_t i) {
    return engine::normalizePunctuation(engine::toLowerPreserveRoman(engine::cleanAndEnrichLabel(ranked[i])));
  };
  ASSERT_EQ(ranked[0].Nome, "scompenso_cardiaco");
  EXPECT_TRUE(d.starts_with("Paziente di " + std::to_string(p.Eta) + " anni con " + label(0))) << d;
  const size_t comorbidities = d.find(", in comorbidità con ");
  const size_t end = d.find(". Gli esami recenti", comorbidities);
  ASSERT_NE(comorbidities, std::string::npos) << d;
  ASSERT_NE(end, std::string::npos) << d;
  EXPECT_NE(d.substr(0, comorbidities).find("(HFmrEF"), std::string::npos) << "the dominant condition's detail: " << d;
  const std::string listed = d.substr(comorbidities, end - comorbidities);
  size_t at = 0;
  for (size_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(label(i));
    at = listed.find(label(i), at);
    ASSERT_NE(at, std::string::npos) << listed;
  }
  EXPECT_EQ(listed.find(label(5)), std::string::npos) << listed;
  EXPECT_NE(listed.find(" e " + label(4)), std::string::npos) << listed;

  const size_t prognosis = d.find("Prognosi ");
  ASSERT_NE(prognosis, std::string::npos) << d;
  EXPECT_EQ(d.find(". ", prognosis), std::string::npos) << "the prognosis is the last sentence: " << d;
  EXPECT_TRUE(d.ends_with(".")) << d;
}

}  // namespace
}  // namespace breluna::analysis
