/*
 * Checks whether three free texts of a certificate, taken together, speak of a tumour that is
 * active now. Family history, past tumours and remissions must not count, while treatment, an
 * oncology visit, a histological type or an advanced stage close to the tumour must. One test
 * looks directly at the step that blanks the inactive mentions, and the last confirms that
 * start-up completed this check's own preparation.
 */
#include "engine/inps/verify_neoplasia.h"

#include <gtest/gtest.h>

#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class VerifyNeoplasiaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

struct Case {
  const char* name;
  const char* anamnesi;
  const char* decorso;
  const char* diagnosi;
  bool active;
};

TEST_F(VerifyNeoplasiaTest, OnlyAnActiveTumourCounts) {
  // The texts are searched as one, so "Stadio IV" in the second pairs with the neoplasia in the
  // third. In the stage III case the filler sentence alone exceeds 80 bytes, which keeps the heart
  // failure stage away from the tumour. A blanked family history does not hide the chemotherapy
  // that follows it.
  const Case cases[] = {
      {"three empty texts", "", "", "", false},
      {"family history", "Familiarità per carcinoma mammario.", "", "", false},
      {"family history, typographic apostrophe", "Familiarita’ per carcinoma mammario.", "", "", false},
      {"family history section", "Anamnesi familiare positiva per tumore del colon.", "", "", false},
      {"personal history to the full stop", "Anamnesi personale di neoplasia mammaria operata nel 2008. Ipertensione.", "",
       "", false},
      {"past tumour to the end of the run", "", "Pregresso carcinoma prostatico operato nel 2010", "", false},
      {"skin carcinoma", "", "", "Carcinoma basocellulare cutaneo in follow-up", false},
      {"remission within four words", "Linfoma di Hodgkin in remissione completa.", "", "", false},
      {"a marker, whatever the rest", "Familiarità per carcinoma mammario.", "In corso chemioterapia adiuvante.", "",
       true},
      {"a histological type", "", "", "Adenocarcinoma del colon", true},
      {"neoplasia without a marker", "", "", "Neoplasia polmonare", false},
      {"stage IV within 80 bytes, across texts", "", "Stadio IV", "Neoplasia polmonare", true},
      {"stage III far from the tumour",
       "Neoplasia polmonare. Seguono altre annotazioni cliniche piuttosto lunghe sul decorso e sulle terapie in atto.",
       "Scompenso cardiaco in stadio III.", "", false},
      {"oncology visit", "", "Programmata visita oncologica di controllo.", "", true},
      {"the adjective alone", "", "Discusso in ambito oncologico multidisciplinare.", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VerifyNeoplasiaInText(c.anamnesi, c.decorso, c.diagnosi), c.active) << c.name;
}

// The result is in lower case, and the blanked stretch shrinks to one space before the full stop
// that ended it.
TEST_F(VerifyNeoplasiaTest, BlankingKeepsWhatFollowsTheHistory) {
  // The past tumour is blanked up to the full stop; the sentence after it is kept and still read.
  EXPECT_EQ(blankNonActiveNeoplasia("Pregresso melanoma 2015. Ipertensione"), " . ipertensione");
}

TEST_F(VerifyNeoplasiaTest, TheStartUpStepIsDone) {
  // Without this flag the test would pass when the step is absent from the trace, since the state
  // check inside the loop would not run at all.
  bool found = false;
  for (const auto& st : startup::LastTrace().stage1)
    if (st.name == "verify_neoplasia") {
      found = true;
      EXPECT_EQ(st.state, startup::State::Done);
    }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace breluna::engine
