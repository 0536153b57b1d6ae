// The entity the reports write, read once: a macula of a diabetic eye is the diabetic eye disease,
// a cause written beside a disease («ipertensiva», «alcolica») picks its entity and its code, a
// depressive episode of a bipolar patient is a phase of the bipolar disorder, and a joint replaced
// for its fracture or its arthrosis is one impairment. Each folder has a near-miss where the same
// words mean something else and nothing may change.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

// What one folder gives: the profile's labels («Label [code]»), the grouped diagnosi and the
// estimate's admitted items.
struct EntitaLetta {
  std::vector<std::string> etichette;
  std::string diagnosi;  // lower case
  std::vector<std::string> contate;  // names of the admitted items, one per item
};

class EntitaScrittaCartelle : public QuietFolderTest {
 protected:
  static const EntitaLetta& Of(const std::string& folder) {
    static std::map<std::string, EntitaLetta> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf("entita_scritta/" + folder, StepsAt(*MakeDate(2026, 6, 15)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    EntitaLetta e;
    if (got) {
      for (const auto& c : got->profile.Condizioni) e.etichette.push_back(c.Label + " [" + c.CodiceICD9 + "]");
      e.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(got->profile));
      for (const auto& m : engine::BuildInvaliditaStima(got->profile).Minorazioni) e.contate.push_back(m.CondNome);
    }
    return cache.emplace(folder, std::move(e)).first->second;
  }
};

std::string elencoEntita(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += "\n  " + x;
  return s;
}

// A pattern and how many labels it must match (0: none).
struct EtichettaAttesa {
  std::string pattern;
  int times;
};

struct CartellaAttesa {
  std::string folder;
  std::vector<EtichettaAttesa> etichette;
  std::vector<std::string> nellaDiagnosi, fuoriDallaDiagnosi;  // lower-case words
  std::map<std::string, int> contate;  // item name -> how many admitted items carry it
};

void checkFolder(const CartellaAttesa& c, const EntitaLetta& got) {
  SCOPED_TRACE(c.folder);
  for (const auto& a : c.etichette) {
    const RE2 re(a.pattern);
    ASSERT_TRUE(re.ok()) << a.pattern;
    const auto n = std::count_if(got.etichette.begin(), got.etichette.end(),
                                 [&](const std::string& l) { return RE2::PartialMatch(l, re); });
    EXPECT_EQ(n, a.times) << a.pattern << " in:" << elencoEntita(got.etichette);
  }
  for (const auto& w : c.nellaDiagnosi) EXPECT_TRUE(text::Contains(got.diagnosi, w)) << w << " in: " << got.diagnosi;
  for (const auto& w : c.fuoriDallaDiagnosi)
    EXPECT_FALSE(text::Contains(got.diagnosi, w)) << w << " in: " << got.diagnosi;
  for (const auto& [nome, n] : c.contate)
    EXPECT_EQ(std::count(got.contate.begin(), got.contate.end(), nome), n) << nome << " among:" << elencoEntita(got.contate);
}

// The macula of a diabetic eye, written in the words that name no kind («edema maculare», its
// injections), is the diabetic eye disease; a maculopathy the report calls degenerative or
// age-related stays so in a diabetic patient, and the diabetes keeps no eye complication there.
// A cause written with the disease picks its entity: a hypertensive retinopathy in a diabetic is
// no diabetic complication, a chronic alcoholic pancreatitis is chronic; an acute alcoholic one
// stays acute.
TEST_F(EntitaScrittaCartelle, TheCauseWrittenPicksTheEntity) {
  const CartellaAttesa cases[] = {
      {"occhio_diabetico",
       {{"^Retinopatia diabetica proliferante .*\\[362.02\\]", 1}, {"Maculopatia|maculare|\\[362.5", 0}},
       {"retinopatia diabetica proliferante"},
       {"maculopatia", "degenerazione"},
       {{"retinopatia_diabetica", 1}, {"maculopatia", 0}}},
      {"occhio_senile_nel_diabetico",
       {{"^Degenerazione maculare.*\\[362.5[0-2]\\]", 1},
        {"Retinopatia", 0},
        {"^Diabete mellito tipo 2 senza complicanze \\[250.00\\]", 1},
        {"complicanze oculari|\\[250.5", 0}},
       {"degenerazione maculare"},
       {"retinopatia diabetica"},
       {{"degenerazione_maculare", 1}, {"retinopatia_diabetica", 0}}},
      {"causa_scritta",
       {{"^Retinopatia ipertensiva \\[362.11\\]", 1},
        {"^Diabete mellito tipo 2 senza complicanze \\[250.00\\]", 1},
        {"complicanze oculari|Retinopatia diabetica", 0},
        {"^Pancreatite cronica alcolica \\[577.1\\]", 1},
        {"acuta", 0}},
       {"pancreatite cronica alcolica"},
       {"con complicanze", "pancreatite acuta"},
       {}},
      {"causa_scritta_altra_forma",
       {{"^Retinopatia diabetica non proliferante .*\\[362.03\\]", 1},
        {"ipertensiva", 0},
        {"^Pancreatite acuta alcolica \\[577.0\\]", 1},
        {"cronica", 0}},
       {"retinopatia diabetica non proliferante"},
       {},
       {{"retinopatia_diabetica", 1}}},
  };
  for (const auto& c : cases) checkFolder(c, Of(c.folder));
}

// A depressive episode of a patient whose bipolar disorder the reports write is a phase of that
// disorder: one condition, the bipolar disorder, leading the diagnosi and counted once, with the
// depressive phase a newer report writes over the manic one of an older visit. A depression whose
// report rules the bipolar disorder out stays a depression.
TEST_F(EntitaScrittaCartelle, ADepressionOfABipolarPatientIsItsPhase) {
  const CartellaAttesa cases[] = {
      {"bipolare_in_fase_depressiva",
       {{"^Disturbo bipolare.*, episodio depressivo \\[296.5", 1},
        {"[Dd]isturbo depressivo|[Ss]indrome depressiva|maniacale", 0}},
       {"patologie con rilevanza invalidante: disturbo bipolare"},
       {"disturbo depressivo maggiore", "maniacale"},
       {{"disturbo_bipolare", 1}, {"depressione_maggiore", 0}, {"depressione", 0}}},
      {"depressione_bipolare_escluso",
       {{"^Disturbo depressivo maggiore", 1}, {"ipolar", 0}},
       {"disturbo depressivo maggiore"},
       {"bipolare"},
       {{"depressione_maggiore", 1}, {"disturbo_bipolare", 0}}},
  };
  for (const auto& c : cases) checkFolder(c, Of(c.folder));
}

// A joint replaced for the fracture or the arthrosis that ruined it is one impairment, counted
// as its prosthesis: the knee's arthrosis is not counted beside the knee's prosthesis, and a hip
// and a knee replaced are two impairments, never one. A right hip prosthesis beside a left hip's
// arthrosis are two.
TEST_F(EntitaScrittaCartelle, AReplacedJointIsOneImpairment) {
  const CartellaAttesa cases[] = {
      {"protesi_sulla_frattura",
       {{"^Portatore di .*protesi d'anca \\[V43.64\\]", 1}, {"^Portatore di protesi di ginocchio \\[V43.65\\]", 1}},
       {},
       {"ginocchio dell'anca", "anca del ginocchio"},
       {{"protesi_articolare", 2}, {"gonartrosi_coxartrosi", 0}, {"esiti_frattura", 0}, {"frattura_femore", 0}}},
      {"protesi_e_artrosi_controlaterale",
       {{"^Portatore di protesi d'anca \\[V43.64\\]", 1}, {"^Coxartrosi", 1}, {"Spondil", 0}},
       {},
       {},
       {{"protesi_articolare", 1}, {"gonartrosi_coxartrosi", 1}}},
  };
  for (const auto& c : cases) checkFolder(c, Of(c.folder));
}

}  // namespace
}  // namespace breluna::analysis
