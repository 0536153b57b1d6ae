#include "engine/knowledge/implicit_coverage.h"

#include <gtest/gtest.h>

#include "engine/knowledge/score_conversions.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

class CoverageAndConversions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override {
    ASSERT_TRUE(loadImplicitCoverage().has_value());
    ASSERT_TRUE(loadScoreConversions().has_value());
  }
};

TEST_F(CoverageAndConversions, ImplicitCoverage) {
  ASSERT_EQ(implicitCoverageRules().size(), 11u);
  struct Case {
    const char* cond;
    const char* context;
    const char* file;
    const char* text;
    bool covered;
  } cases[] = {
      {"neoplasia_attiva", "glioma frontale", "TC_encefalo_2024.pdf", "", true},
      // A breast tumour: the brain-imaging rule needs a brain context, and no later rule fits.
      {"neoplasia_attiva", "carcinoma della mammella", "TC_encefalo_2024.pdf", "", false},
      {"neoplasia_attiva", "carcinoma della mammella", "referto.pdf", "Esame istologico: carcinoma duttale", true},
      {"fibrillazione_atriale", "", "holter_24h.pdf", "", true},
      {"fibrillazione_atriale", "", "referto.pdf", "Visita cardiologica di controllo", true},
      {"diabete_tipo2", "", "esami.pdf", "HbA1c 7,2 %", true},
      {"epilessia", "", "EEG_2023.pdf", "", true},
      {"cervicalgia", "", "holter_24h.pdf", "Visita cardiologica", false},  // named in no rule
      // Short acronyms count only where they do not follow a letter.
      {"neoplasia_attiva", "", "PET-TC_2024.pdf", "", true},
      {"neoplasia_attiva", "", "18FDG_pet.pdf", "", true},
      {"neoplasia_attiva", "", "competenza_territoriale.pdf", "", false},
      {"neoplasia_attiva", "", "broncoscopia.pdf", "", false},
      {"melanoma", "", "visita_oncologica.pdf", "", true},
      {"melanoma", "", "Oncologia_2024.pdf", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ImplicitlyCovers(c.cond, c.context, c.file, c.text), c.covered) << c.cond << " / " << c.file;

  // Without the document nothing is covered; a bad pattern is left out in silence.
  EXPECT_FALSE(testutil::WithDocument("implicit_coverage.json", "{", loadImplicitCoverage).has_value());
  EXPECT_FALSE(ImplicitlyCovers("fibrillazione_atriale", "", "holter_24h.pdf", ""));
  ASSERT_TRUE(testutil::WithDocument("implicit_coverage.json", R"({"rules": [{"applies_to": ["epilessia"],
      "file_name_patterns": ["(?i)eeg(", "(?i)eeg"]}]})", loadImplicitCoverage)
                  .has_value());
  EXPECT_TRUE(ImplicitlyCovers("epilessia", "", "eeg.pdf", ""));
}

TEST_F(CoverageAndConversions, ScoreConversions) {
  ASSERT_EQ(kpsToEcogRanges().size(), 6u);
  EXPECT_EQ(kpsToEcogRanges()[0].Descrizione, "Asintomatico — attivita' normale");
  for (const auto& r : kpsToEcogRanges()) EXPECT_FALSE(r.Descrizione.empty()) << r.Ecog;
  ASSERT_EQ(ecogToKpsEntries().size(), 6u);
  EXPECT_EQ(ecogToKpsEntries()[2].Kps, 60);
  const auto& pair = scaleConsistencyPairs().at("ECOG_KPS");
  EXPECT_FALSE(pair.Source.empty());
  ASSERT_EQ(pair.Equivalence.size(), 6u);
  EXPECT_EQ(pair.Equivalence[1].BMin, 70);
  EXPECT_EQ(scaleConsistencyPairs().size(), 1u);  // "_rule" is commentary

  // A member that does not decode empties only its own table.
  ASSERT_TRUE(testutil::WithDocument("score_conversions.json", R"({
      "karnofsky_to_ecog": {"ranges": [{"kps_min": "novanta"}]},
      "ecog_to_karnofsky": {"ranges": [{"ecog": 1, "kps": 80}]}})", loadScoreConversions)
                  .has_value());
  EXPECT_TRUE(kpsToEcogRanges().empty());
  EXPECT_EQ(ecogToKpsEntries().size(), 1u);
  EXPECT_TRUE(scaleConsistencyPairs().empty());
  EXPECT_FALSE(testutil::WithDocument("score_conversions.json", "[", loadScoreConversions).has_value());
  EXPECT_TRUE(ecogToKpsEntries().empty());
}

}  // namespace
}  // namespace breluna::engine
