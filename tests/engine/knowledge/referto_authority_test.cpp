#include "engine/knowledge/referto_authority.h"

#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "engine/start_with_document.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class RefertoAuthorityTest : public testutil::StartedEngineIn2026 {};

TEST_F(RefertoAuthorityTest, ShippedWeightsByExactType) {
  EXPECT_EQ(refertoAuthorityWeights.size(), 79u);
  struct Case {
    const char* tipo;
    double want;
  } cases[] = {
      {"Visita Cardiologica", 2.2}, {"visita cardiologica", 1.0},  // case counts
      {"", 1.0},                    {"Esame Istologico/Biopsia", 3.0},
      {"Documento INPS", 0.5},      {"Tipo inventato", 1.0},
      {"Elettroencefalografia/EEG", 1.8}, {"Valutazione Disabilità", 2.2},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RefertoAuthority(c.tipo), c.want) << c.tipo;
}

// A broken document leaves every type at 1.0; a zero default reads as 1.0; commentary is skipped.
TEST_F(RefertoAuthorityTest, BadDocumentsLeaveTheDefault) {
  {
    testutil::LogLines log;
    ASSERT_TRUE(testutil::StartWithDocument("referto_authority.json", "{\"weights\": ").has_value());
    EXPECT_TRUE(log.Any("[referto_authority] parse error: "));
    EXPECT_DOUBLE_EQ(RefertoAuthority("Visita Cardiologica"), 1.0);
  }
  auto r = testutil::WithDocument("referto_authority.json",
                                  R"({"_doc": "x", "weights": {"ECG": 1.5, "_nota": 9}, "default_weight": 0})",
                                  loadRefertoAuthority);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(refertoAuthorityWeights.size(), 1u);
  EXPECT_DOUBLE_EQ(RefertoAuthority("ECG"), 1.5);
  EXPECT_DOUBLE_EQ(RefertoAuthority("TC/TAC"), 1.0);
  r = testutil::WithDocument("referto_authority.json", R"({"weights": {"ECG": "alto"}})", loadRefertoAuthority);
  EXPECT_FALSE(r.has_value());
  EXPECT_TRUE(refertoAuthorityWeights.empty());
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
