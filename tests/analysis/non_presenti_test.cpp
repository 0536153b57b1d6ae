// What the reports only propose, doubt, rule out or call over is no finding of the patient's now.
// A device or a treatment offered and not yet accepted is carried by no one; a diagnosis whose
// criteria are not met, or that the work-up cannot prove, is asserted nowhere, and the disorder
// the same report says it is keeps its place; the items of a list of problems over, and an
// illness written healed with its year, count nothing. Near misses in similar words: a
// pacemaker and a gastrostomy in use, a heart disease beside an excluded relapse, a major
// depression beside an anxious component only not ruled out, a list of current problems printed
// above the list of those over.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct LetturaNonPresenti {
  std::set<std::string> condizioni;          // the profile's condition names
  std::string anamnesi, diagnosi, decorso;   // lower case
  std::string voci;                          // the estimate's items, lower case, "; " between
};

class NonPresenti : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { avviatoNonPresenti_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(avviatoNonPresenti_); }

  static const LetturaNonPresenti& Of(const std::string& folder) {
    static std::map<std::string, LetturaNonPresenti> letti;
    if (auto it = letti.find(folder); it != letti.end()) return it->second;
    auto got = QuietProfileOf("non_presenti/" + folder, StepsAt(*MakeDate(2026, 12, 1)));
    EXPECT_TRUE(got.has_value()) << folder;
    LetturaNonPresenti l;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      for (const auto& c : p.Condizioni) l.condizioni.insert(c.Nome);
      l.anamnesi = text::ToLower(compose::ComposeAnamnesiV2(p).value_or(""));
      l.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(p));
      l.decorso = text::ToLower(compose::ComposeDecorsoV2(p).value_or(""));
      for (const auto& m : engine::BuildInvaliditaStima(p).Minorazioni) l.voci += text::ToLower(m.Label) + "; ";
    }
    return letti.emplace(folder, std::move(l)).first->second;
  }
  static inline bool avviatoNonPresenti_ = false;
};

TEST_F(NonPresenti, ProposedDoubtedAndClosedAreNoFindingNow) {
  struct Case {
    const char* folder;
    std::vector<std::string> restano;     // condition names that stay
    std::vector<std::string> escono;      // condition names that must not be there
    std::vector<std::string> scritte;     // words the diagnosis must hold
    std::vector<std::string> mai;         // words no diagnosis, course or estimate may hold
    std::vector<std::string> maiInStoria; // words the history may not hold either
  } cases[] = {
      // A pacemaker the patient was told about and will decide on, a tracheostomy put to the
      // family, a gastrostomy waiting for consent and a defibrillator to be discussed again: none
      // is carried, none is a condition, none is written as present anywhere.
      {"proposte_in_sospeso",
       {"parkinson", "disfagia", "ipertensione"},
       {"portatore_pacemaker", "tracheostomia_portatore", "peg_portatore", "portatore_defibrillatore"},
       {"parkinson"},
       {"portatore", "pacemaker", "tracheostomia", "gastrostomia", "defibrillatore"},
       {"portatore", "tracheostomia"}},
      // Near miss: a pacemaker carried since 2018 and a gastrostomy made during the stay.
      {"dispositivi_in_uso", {"portatore_pacemaker", "peg_portatore"}, {}, {"pacemaker", "gastrostomia"}, {}, {}},
      // A major depression whose criteria are not met and that the psychiatrist rules out, a
      // heart disease the stress test excluded, a Parkinson's disease the picture does not
      // suggest: none is asserted. The adjustment disorder the same report says it is stays.
      {"diagnosi_escluse_o_in_dubbio",
       {"deterioramento_cognitivo", "ipotiroidismo"},
       {"depressione_maggiore", "cardiopatia_ischemica", "parkinson", "demenza", "alzheimer"},
       {"adattamento"},
       {"maggiore", "ischemica", "parkinson", "neurodegenerativ"},
       {"maggiore", "cardiopatia ischemica"}},
      // Near miss: the relapse is excluded and the hypertensive heart disease goes on; the major
      // depression stays beside an anxious component that is only not ruled out.
      {"diagnosi_certe_accanto_a_un_dubbio",
       {"depressione_maggiore", "cardiopatia_ipertensiva"},
       {},
       {"depressivo maggiore", "cardiopatia ipertensiva"},
       {},
       {}},
      // A duodenal ulcer and a tuberculosis under «Patologie pregresse risolte», a hepatitis, a
      // pyelonephritis and a sleep apnoea written healed or resolved with their years.
      {"problemi_chiusi_con_anno",
       {"bpco", "gonartrosi_coxartrosi"},
       {"tbc_polmonare", "ulcera_peptica", "ulcera_duodenale", "apnee_notturne", "pielonefrite"},
       {"broncopneumopatia", "gonartrosi"},
       {"tubercolosi", "ulcera", "epatite", "apnee", "pielonefrite"},
       {}},
      // Near miss: the gastric ulcer listed among the current problems, above a list of problems
      // over, stays; the cholecystitis under that list does not.
      {"problemi_attivi_accanto_ai_chiusi",
       {"cardiopatia_ischemica", "ulcera_peptica"},
       {"colecistite"},
       {"ulcera", "cardiopatia ischemica"},
       {"colecistite"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const LetturaNonPresenti& l = Of(c.folder);
    for (const auto& n : c.restano) EXPECT_TRUE(l.condizioni.contains(n)) << n;
    for (const auto& n : c.escono) EXPECT_FALSE(l.condizioni.contains(n)) << n;
    for (const auto& w : c.scritte) EXPECT_NE(l.diagnosi.find(w), std::string::npos) << w << "\n" << l.diagnosi;
    for (const auto& w : c.mai) {
      EXPECT_EQ(l.diagnosi.find(w), std::string::npos) << w << "\n" << l.diagnosi;
      EXPECT_EQ(l.decorso.find(w), std::string::npos) << w << "\n" << l.decorso;
      EXPECT_EQ(l.voci.find(w), std::string::npos) << w << "\n" << l.voci;
    }
    for (const auto& w : c.maiInStoria) EXPECT_EQ(l.anamnesi.find(w), std::string::npos) << w << "\n" << l.anamnesi;
  }
}

}  // namespace
}  // namespace breluna::analysis
