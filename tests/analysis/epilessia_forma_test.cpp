// The form of an epilepsy as its reports write it: a focal epilepsy (of a lobe, with focal
// seizures whose awareness is altered) stays focal when its seizures evolve into bilateral
// tonic-clonic ones, and its seizure type is no functional impact written after its name; an
// idiopathic generalised epilepsy with generalised tonic-clonic seizures stays generalised.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class EpilessiaFormaScritta : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartQuietly()); }
};

TEST_F(EpilessiaFormaScritta, FocalStaysFocalGeneralisedStaysGeneralised) {
  struct Case {
    const char* folder;
    const char* codePrefix;  // the epilepsy's ICD-9-CM code starts so
    const char* labelWord;   // a lower-case word of its label
  } cases[] = {
      {"epilessia_focale_evoluzione_bilaterale", "345.4", "focale"},
      {"epilessia_frontale_crisi_notturne", "345.4", "focale"},
      {"epilessia_generalizzata_al_risveglio", "345.1", "generalizzata"},
  };
  ScopedClock clock{*MakeDate(2026, 6, 15)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = QuietProfileOf(c.folder);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const engine::ProfiloCondizione* epi = nullptr;
    for (const auto& cond : got->profile.Condizioni)
      if (cond.Nome == "epilessia") epi = &cond;
    ASSERT_NE(epi, nullptr);
    EXPECT_TRUE(epi->EffectiveCodice().starts_with(c.codePrefix)) << epi->EffectiveCodice();
    const std::string label = text::ToLower(epi->Label);
    EXPECT_TRUE(text::Contains(label, c.labelWord)) << epi->Label;
    // The seizure type is the label's own words, never a functional impact appended to it.
    EXPECT_EQ(epi->Modifiers.ImpattoFunzionale, "");
    const std::string diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(got->profile));
    EXPECT_FALSE(text::Contains(diagnosi, "consapevolezza")) << diagnosi;
    if (std::string_view(c.labelWord) == "focale") EXPECT_FALSE(text::Contains(diagnosi, "generalizzata")) << diagnosi;
  }
}

}  // namespace
}  // namespace breluna::analysis
