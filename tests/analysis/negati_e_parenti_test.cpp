// What an anamnesis denies after the finding («Diabete mellito tipo 2 negato», «Allergie: nessuna»,
// «Epatopatia | NO») and what it gives to a relative never becomes the patient's condition nor an
// item of the invalidity estimate, in a GP's record printout and in a discharge letter; the
// patient's own findings on the lines around them stay.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/inps/invalidita_stima.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

class AnamnesiNegataOParente : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { avviato_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(avviato_); }
  static inline bool avviato_ = false;
};

TEST_F(AnamnesiNegataOParente, DeniedOrARelativesFindingIsNoConditionNorEstimateItem) {
  struct Case {
    std::string folder;
    std::vector<std::string> presenti;  // the patient's own conditions, written beside the others
    std::vector<std::string> assenti;   // denied after the finding, or a relative's
  } cases[] = {
      // One denial a line, after its finding, with or without a colon or a table bar; the line
      // after each is read as its own. A known disease whose onset is unknown, and a bone scan
      // negative for metastases beside a prostate cancer, deny nothing.
      {"negati_dopo_il_termine/scheda_curante",
       {"neoplasia_attiva", "bpco", "ipotiroidismo", "gotta"},
       {"scompenso_cardiaco", "irc", "fibrillazione_atriale", "encefalopatia_vascolare", "epilessia",
        "cirrosi_epatica", "neoplasia_metastatica"}},
      // The same denials run together in a letter's prose anamnesis.
      {"negati_dopo_il_termine/lettera_dimissione",
       {"ipertensione", "ipotiroidismo"},
       {"fibrillazione_atriale", "diabete_tipo2", "epilessia", "epatite_cronica", "insufficienza_respiratoria",
        "insufficienza_respiratoria_cronica"}},
      // Relatives' diseases in family lines of every spelling; the patient's own ischaemic heart
      // disease under the next heading stays, though her father had it too.
      {"malattie_dei_parenti/scheda_curante",
       {"artrite_reumatoide", "cardiopatia_ischemica"},
       {"neoplasia_attiva", "embolia_polmonare", "parkinson", "ictus"}},
      // A family block that runs over several lines without naming the relative again.
      {"malattie_dei_parenti/lettera_dimissione",
       {"diabete_tipo2", "colelitiasi"},
       {"neoplasia_ovaio", "neoplasia_attiva", "infarto_miocardico", "sclerosi_multipla", "irc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = QuietProfileOf(c.folder);
    ASSERT_TRUE(got.has_value());
    const auto& conds = got->profile.Condizioni;
    auto inProfile = [&](const std::string& n) {
      return std::any_of(conds.begin(), conds.end(), [&](const auto& x) { return x.Nome == n; });
    };
    const engine::InvaliditaStimaResult stima = engine::BuildInvaliditaStima(got->profile);
    auto counted = [&](const std::string& n) {
      return std::any_of(stima.Minorazioni.begin(), stima.Minorazioni.end(),
                         [&](const engine::MinoraIP& m) { return m.CondNome == n; });
    };
    for (const auto& n : c.presenti) EXPECT_TRUE(inProfile(n)) << n;
    for (const auto& n : c.assenti) {
      EXPECT_FALSE(inProfile(n)) << n;
      EXPECT_FALSE(counted(n)) << n;
    }
  }
}

}  // namespace
}  // namespace breluna::analysis
