// The form of an epilepsy as its reports write it: a focal epilepsy (of a lobe, with focal
// seizures whose awareness is altered) stays focal when its seizures evolve into bilateral
// tonic-clonic ones, and its seizure type is no functional impact written after its name; an
// idiopathic generalised epilepsy with generalised tonic-clonic seizures stays generalised.
#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/sections/decide_certificate_facts.h"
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = QuietProfileOf(c.folder, StepsAt(*MakeDate(2026, 6, 15)));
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

// Seizures counted over a span of months are graded by what the count means in a year: fourteen
// focal seizures in a quarter, some evolving to bilateral tonic-clonic ones, are the monthly voice,
// and the epilepsy, the most invalidating condition, leads the decorso and its prognosis before
// the anxiety beside it. Two seizures in half a year stay the yearly voice.
TEST_F(EpilessiaFormaScritta, SeizuresCountedOverMonthsGradeTheEpilepsy) {
  struct Case {
    const char* folder;
    const char* codDm;  // the decree voice of the epilepsy
    bool leads;         // the epilepsy opens the decorso and names its prognosis
  } cases[] = {
      {"epilessia_crisi_contate_e_ansia", "2004", true},
      {"epilessia_controllata_e_ansia", "2002", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = QuietProfileOf(c.folder, StepsAt(*MakeDate(2026, 6, 15)));
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const engine::ClinicalProfile& profile = got->profile;
    const engine::ProfiloCondizione* epi = nullptr;
    for (const auto& cond : profile.Condizioni)
      if (cond.Nome == "epilessia") epi = &cond;
    ASSERT_NE(epi, nullptr);
    const engine::InvaliditaCondizione r =
        engine::WithCertificateFacts(profile, [&](const engine::ClinicalProfile& p) {
          for (const auto& cond : p.Condizioni)
            if (cond.Nome == "epilessia") return engine::InvaliditaDi(engine::FactsOf(p), cond);
          return engine::InvaliditaCondizione{};
        });
    EXPECT_EQ(r.CodDM, c.codDm);
    const std::string decorso = text::ToLower(compose::ComposeDecorsoV2(profile).value_or(""));
    // A milder epilepsy may be left out of the decorso: then it leads nothing either.
    const size_t epiAt = decorso.find("epilessia"), ansiaAt = decorso.find("ansia");
    ASSERT_NE(ansiaAt, std::string::npos) << decorso;
    EXPECT_EQ(epiAt < ansiaAt, c.leads) << decorso;
    const size_t prognosi = decorso.find("prognosi");
    ASSERT_NE(prognosi, std::string::npos) << decorso;
    EXPECT_EQ(text::Contains(decorso.substr(prognosi), "epilessia"), c.leads) << decorso;
  }
}

}  // namespace
}  // namespace breluna::analysis
