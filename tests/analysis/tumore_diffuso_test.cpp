// A colon tumour operated and staged without metastases («pT3 pN1b (3/21) M0, stadio IIIB») that a
// newer scan shows spread to the liver: the diagnosi and the decorso write the tumour with its
// metastases and never the old stage beside them; the anamnesi gives the primary its year and the
// metastases theirs; the estimate counts one oncology item. Near misses in similar words: a newer
// scan that writes «non lesioni secondarie» (the tumour still under adjuvant chemotherapy keeps
// its stage; the one followed up free of disease stays history).
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct DiffusioneLetta {
  std::string anamnesi, diagnosi, decorso;  // lower case
  int oncologicheContate = 0;               // oncology items the estimate counts with a percentage
};

class TumoreDiffuso : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { partito_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(partito_); }

  static const DiffusioneLetta& Letta(const std::string& folder) {
    static std::map<std::string, DiffusioneLetta> lette;
    if (auto it = lette.find(folder); it != lette.end()) return it->second;
    auto got = QuietProfileOf("tumore_diffuso/" + folder, StepsAt(*MakeDate(2026, 6, 30)));
    EXPECT_TRUE(got.has_value()) << folder;
    DiffusioneLetta l;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      l.anamnesi = text::ToLower(compose::ComposeAnamnesiV2(p).value_or(""));
      l.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(p));
      l.decorso = text::ToLower(compose::ComposeDecorsoV2(p).value_or(""));
      for (const auto& m : engine::BuildInvaliditaStima(p).Minorazioni) {
        const std::string label = text::ToLower(m.Label);
        if (m.IPPct > 0 && (text::Contains(label, "tumore") || text::Contains(label, "metasta") ||
                            text::Contains(label, "neoplasia") || text::Contains(label, "carcinoma")))
          ++l.oncologicheContate;
      }
    }
    return lette.emplace(folder, std::move(l)).first->second;
  }
  static inline bool partito_ = false;
};

TEST_F(TumoreDiffuso, SpreadReplacesTheFirstStagingEverywhere) {
  struct Case {
    const char* folder;
    bool spread;      // metastases found after the staging
    bool stageKept;   // «stadio IIIB» written for a tumour still without spread
  } cases[] = {
      // Staged IIIB in 2021; liver metastases on the 2025 scan, chemotherapy started.
      {"sigma_poi_metastasi", true, false},
      // Near miss: staged IIIB in 2025, restaging scan «non lesioni secondarie», adjuvant therapy
      // under way: the stage is the disease's own.
      {"sigma_adiuvante_senza_secondarismi", false, true},
      // Near miss: staged IIIB in 2021, the 2025 scan «non lesioni secondarie», free of disease:
      // history, nothing about spread.
      {"sigma_controllo_pulito", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const DiffusioneLetta& l = Letta(c.folder);
    ASSERT_FALSE(l.diagnosi.empty());
    EXPECT_EQ(text::Contains(l.diagnosi, "con metastasi epatiche"), c.spread) << l.diagnosi;
    EXPECT_EQ(text::Contains(l.decorso, "con metastasi epatiche"), c.spread) << l.decorso;
    EXPECT_EQ(text::Contains(l.diagnosi, "stadio iiib"), c.stageKept) << l.diagnosi;
    EXPECT_EQ(text::Contains(l.decorso, "stadio iiib"), c.stageKept) << l.decorso;
    for (const std::string* t : {&l.anamnesi, &l.diagnosi, &l.decorso}) {
      EXPECT_FALSE(text::Contains(*t, " m0")) << *t;
      if (c.spread) EXPECT_FALSE(text::Contains(*t, "stadio iii")) << *t;
    }
    // The primary keeps its year, the spread gets the year of the scan that found it.
    EXPECT_EQ(text::Contains(l.anamnesi, "2025: metastasi epatiche"), c.spread) << l.anamnesi;
    if (c.spread) EXPECT_TRUE(text::Contains(l.anamnesi, "2021: tumore maligno del colon")) << l.anamnesi;
    EXPECT_EQ(text::Contains(l.anamnesi, "metastasi"), c.spread) << l.anamnesi;
    // One oncology item counted, metastases or not (none for the tumour that is history).
    EXPECT_EQ(l.oncologicheContate, c.folder == std::string("sigma_controllo_pulito") ? 0 : 1);
  }
}

}  // namespace
}  // namespace breluna::analysis
