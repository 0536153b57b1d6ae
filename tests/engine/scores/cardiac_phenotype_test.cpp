#include "engine/scores/cardiac_phenotype.h"

#include <gtest/gtest.h>

#include "../refine/cardiac_test_profile.h"
#include "../started_engine.h"
#include "../with_document.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {
using testutil::Cond;
using testutil::Report;

class CardiacPhenotypeTest : public testutil::StartedEngineIn2026 {};

TEST_F(CardiacPhenotypeTest, TriggersTakePrecedenceOverFractions) {
  ClinicalProfile p;
  p.Condizioni = {Cond("scompenso_cardiaco", "Scompenso cardiaco", "NYHA III, FE 30%",
                       "insufficienza biventricolare con FE 30%")};
  ResolvedFE r{.Value = 30, .Confidence = "alta"};
  auto ph = DeriveCardiacPhenotypeWithResolvedFE(&r, p);
  ASSERT_TRUE(ph);
  EXPECT_EQ(ph->Type, "biventricular");
  EXPECT_EQ(ph->Label, "Insufficienza cardiaca biventricolare");

  // Both kinds of phrase: the biventricular one wins; the RV one alone carries its caveat.
  p.Condizioni = {Cond("cardiopatia_ischemica", "", "", "disfunzione del ventricolo destro e scompenso biventricolare")};
  EXPECT_EQ(DeriveCardiacPhenotype(p)->Type, "biventricular");
  p.Condizioni = {Cond("cardiopatia_ischemica", "", "", "cor pulmonale cronico")};
  auto rv = DeriveCardiacPhenotype(p);
  ASSERT_TRUE(rv);
  EXPECT_EQ(rv->Type, "RV_dysfunction");
  EXPECT_FALSE(rv->Caveat.empty());

  // Reports count only when their type is cardiological or a discharge letter, and only where
  // they state the finding of the patient: a right ventricle without dysfunction, or a relative's
  // cor pulmonale, names no phenotype.
  p.Condizioni = {};
  struct Case {
    const char* text;
    const char* tipo;
    const char* want;
  } cases[] = {
      {"cor pulmonale", "Radiografia torace", ""},
      {"cor pulmonale", "Lettera di dimissione", "RV_dysfunction"},
      {"Ventricolo destro di normali dimensioni, non segni di disfunzione ventricolare destra.", "Ecocardiografia", ""},
      {"Il padre era affetto da cor pulmonale cronico.", "Visita cardiologica", ""},
      {"Ventricolo destro dilatato con disfunzione ventricolare destra moderata (TAPSE 14 mm).", "Ecocardiografia",
       "RV_dysfunction"},
  };
  for (const auto& c : cases) {
    p.Documenti = {Report(c.text, c.tipo)};
    p.Referti = BuildRecord(p.Documenti, {});
    auto ph = DeriveCardiacPhenotype(p);
    EXPECT_EQ(ph ? ph->Type : "", c.want) << c.text;
  }
}

TEST_F(CardiacPhenotypeTest, ResolvedFractionClassifiesOnlyWhenConfident) {
  struct Case {
    int value;
    const char* want;
  } cases[] = {{40, "HFrEF"}, {41, "HFmrEF"}, {49, "HFmrEF"}, {50, "HFpEF"}};
  ClinicalProfile p;
  p.Condizioni = {Cond("scompenso_cardiaco", "", "NYHA II, FE 55%")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ResolvedFE alta{.Value = c.value, .Confidence = "alta"};
    auto ph = DeriveCardiacPhenotypeWithResolvedFE(&alta, p);
    ASSERT_TRUE(ph);
    EXPECT_EQ(ph->Type, c.want);
    EXPECT_EQ(ph->Source, Sprintf("Frazione di eiezione %d%% (referto piu' recente)", c.value));
    ResolvedFE ambigua{.Value = c.value, .Confidence = "ambigua"};
    EXPECT_EQ(DeriveCardiacPhenotypeWithResolvedFE(&ambigua, p)->Type, "HFpEF");  // the stage's 55 decides
  }
}

TEST_F(CardiacPhenotypeTest, StageTextsDecideWithoutResolvedFraction) {
  struct Case {
    const char* stadio;
    const char* want;  // "" for no phenotype
  } cases[] = {{"NYHA III, FE 35%", "HFrEF"}, {"FE=45%", ""}, {"FE: 120%", ""}, {"NYHA II", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stadio);
    ClinicalProfile p;
    p.Condizioni = {Cond("scompenso_cardiaco", "Scompenso cardiaco", c.stadio)};
    auto ph = DeriveCardiacPhenotype(p);
    if (!*c.want) {
      EXPECT_FALSE(ph);
      continue;
    }
    ASSERT_TRUE(ph);
    EXPECT_EQ(ph->Type, c.want);
    EXPECT_EQ(ph->Source, c.stadio);
  }
  EXPECT_EQ(extractFENumber("FE:  42% stimata"), 42);
  EXPECT_EQ(extractFENumber("NYHA III"), -1);
}

// A preserved or mildly reduced fraction is no heart failure by itself: without heart failure in
// the profile only a reduced fraction names a phenotype, from the resolved value or a stage text.
TEST_F(CardiacPhenotypeTest, FractionAloneIsHeartFailureOnlyWhenReduced) {
  struct Case {
    const char* nome;
    int fe;
    const char* want;  // "" for no phenotype
  } cases[] = {{"cardiopatia_ischemica", 50, ""},      {"cardiopatia_ischemica", 45, ""},
               {"cardiopatia_ischemica", 38, "HFrEF"}, {"scompenso_cardiaco", 50, "HFpEF"},
               {"scompenso_cardiaco", 45, "HFmrEF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Sprintf("%s FE %d", c.nome, c.fe));
    ClinicalProfile p;
    p.Condizioni = {Cond(c.nome, "", Sprintf("FE %d%%", c.fe), "lieve ipocinesia, disfunzione diastolica di grado I")};
    ResolvedFE alta{.Value = c.fe, .Confidence = "alta"};
    for (auto ph : {DeriveCardiacPhenotypeWithResolvedFE(&alta, p), DeriveCardiacPhenotype(p)}) {
      if (!*c.want) {
        EXPECT_FALSE(ph);
        continue;
      }
      ASSERT_TRUE(ph);
      EXPECT_EQ(ph->Type, c.want);
    }
  }
}

// A document that does not parse must not turn every fraction into "preserved".
TEST_F(CardiacPhenotypeTest, BrokenDocumentKeepsShippedThresholds) {
  auto r = testutil::WithDocument("cardiac_phenotype.json", "{ non e' json", loadCardiacPhenotype);
  EXPECT_FALSE(r.has_value());
  const LvefThresholds& t = lvefThresholds();
  EXPECT_EQ(t.HfrefMax, 40);
  EXPECT_EQ(t.HfmrefMax, 49);
  EXPECT_EQ(t.HfpefMin, 50);
  EXPECT_EQ(t.HfrefSevereMax, 35);
  ClinicalProfile p;
  p.Condizioni = {Cond("scompenso_cardiaco", "", "FE 20%", "cor pulmonale")};
  auto ph = DeriveCardiacPhenotype(p);
  EXPECT_TRUE(ph && ph->Type == "HFrEF");  // no trigger loaded, and 20% stays reduced
  ASSERT_TRUE(loadCardiacPhenotype().has_value());
}

}  // namespace
}  // namespace breluna::engine
