// A drug an allergy or intolerance line names (a heading «Intolleranze farmacologiche:» as well as
// «Allergie:») is no drug the patient takes, and the epilepsy it belongs to stays among the
// invalidating conditions; a food intolerance line leaves the drug the therapy line gives.
#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class EpilessiaFarmaciNonTollerati : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartQuietly()); }
};

TEST_F(EpilessiaFarmaciNonTollerati, TheLineNamesNoTherapyAndTheEpilepsyStays) {
  struct Case {
    const char* folder;
    std::vector<std::string> taken;     // active principles in therapy, lower case
    std::vector<std::string> notTaken;  // active principles never in therapy
  } cases[] = {
      {"epilessia_intolleranze_farmacologiche",
       {"levetiracetam", "lacosamide"},
       {"carbamazepina", "valproico", "topiramato"}},
      {"epilessia_valproato_e_intolleranze_alimentari", {"valproico"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = QuietProfileOf(c.folder, StepsAt(*MakeDate(2026, 6, 15)));
    ASSERT_TRUE(got.has_value()) << got.error().message;
    std::string drugs;
    for (const auto& t : got->profile.Terapie)
      for (const auto& f : t.Farmaci) drugs += text::ToLower(f.PrincipioAttivo) + "; ";
    for (const auto& d : c.taken) EXPECT_TRUE(text::Contains(drugs, d)) << d << " in " << drugs;
    for (const auto& d : c.notTaken) EXPECT_FALSE(text::Contains(drugs, d)) << d << " in " << drugs;
    const std::string diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(got->profile));
    const size_t altre = diagnosi.find("altre patologie rilevate");
    const size_t epi = diagnosi.find("epilessia");
    ASSERT_NE(epi, std::string::npos) << diagnosi;
    EXPECT_LT(epi, altre) << diagnosi;
  }
}

}  // namespace
}  // namespace breluna::analysis
