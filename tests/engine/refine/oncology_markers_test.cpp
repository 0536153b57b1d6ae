#include "engine/refine/oncology_markers.h"

#include <gtest/gtest.h>

#include "engine/knowledge/self_oncology_keywords.h"
#include "engine/start_with_document.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

using OncologyMarkersTest = testutil::StartedEngineIn2026;

TEST_F(OncologyMarkersTest, ListsLoadedAndSelfKeywordsPublished) {
  const auto& m = oncologyMarkers();
  EXPECT_EQ(m.selfOncologyKeywords.size(), 68u);
  EXPECT_EQ(m.narrativeLocalizedPhrases.size(), 27u);
  EXPECT_EQ(m.narrativeMetastaticPhrases.size(), 28u);
  EXPECT_EQ(m.activeNeoplasiaMarkers.size(), 50u);
  EXPECT_EQ(m.narrativeMetastaticPhrases.front(), "malattia metastatica");
  EXPECT_TRUE(isSelfOncologyKeyword("glioblastoma"));
  EXPECT_TRUE(isSelfOncologyKeyword("carcinoma papillare"));
  EXPECT_FALSE(isSelfOncologyKeyword("carcinoma"));
}

TEST_F(OncologyMarkersTest, MalformedDocumentStopsTheStart) {
  testutil::ExpectStartStops("oncology_markers.json",
                             {{"{not json", "oncology_markers.json: "},
                              {R"({"self_oncology_keywords": "melanoma"})", "oncology_markers.json: "}},
                             [] { return oncologyMarkers().selfOncologyKeywords.empty(); });
}

}  // namespace
}  // namespace breluna::engine
