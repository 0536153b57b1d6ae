#include "engine/refine/etiology_chain_dedup.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/refine/condition_list.h"
#include "engine/model/filtered_conds.h"
#include "engine/refine/provenance.h"

namespace breluna::engine {
namespace {

using testutil::Cond;
using testutil::Labels;

class EtiologyChainDedup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(initEtiologyChainDedup().has_value()); }
};

TEST_F(EtiologyChainDedup, CausesNamedInAChainAreDropped) {
  struct Case {
    const char* name;
    std::vector<std::string> labels, want;
  } cases[] = {
      {"simple chain",
       {"Insufficienza renale cronica (in diabete mellito tipo 2)", "Diabete mellito tipo 2"},
       {"Insufficienza renale cronica (in diabete mellito tipo 2)"}},
      {"nested chain",
       {"Nefropatia (in diabete mellito (da obesità))", "Obesità di II grado", "Diabete mellito"},
       {"Nefropatia (in diabete mellito (da obesità))"}},
      {"only labels that begin with the cause",
       {"Bronchite cronica (da fumo)", "Fumo di sigaretta", "Enfisema da fumo"},
       {"Bronchite cronica (da fumo)", "Enfisema da fumo"}},
      {"a cause prefix also drops a longer label",
       {"Retinopatia (da diabete)", "Diabete mellito tipo 2"},
       {"Retinopatia (da diabete)"}},
      {"no chain",
       {"Ipertensione arteriosa (grave)", "Diabete mellito"},
       {"Ipertensione arteriosa (grave)", "Diabete mellito"}},
      {"one condition", {"Diabete mellito (in diabete mellito)"}, {"Diabete mellito (in diabete mellito)"}},
  };
  for (const auto& c : cases) {
    std::vector<ProfiloCondizione> in;
    for (const auto& l : c.labels) in.push_back(Cond("x", l));
    auto before = in;
    EXPECT_EQ(Labels(applyEtiologyChainDedup(in)), c.want) << c.name;
    EXPECT_EQ(Labels(in), Labels(before)) << c.name << ": the input is not modified";
  }
}

TEST_F(EtiologyChainDedup, DroppedCausesAreRecorded) {
  ClinicalProfile p;
  p.Condizioni = {Cond("nefropatia_diabetica", "Nefropatia (in diabete mellito (da obesità))"),
                  Cond("obesita", "Obesità di II grado"), Cond("diabete_tipo2", "Diabete mellito")};
  runTrackedPass(p, kFilterEtiologyChainDedup, [](const auto& held) { return applyEtiologyChainDedup(held); });
  ASSERT_EQ(p.Condizioni.size(), 1u);
  ASSERT_EQ(p.FilteredConds.size(), 2u);
  for (const auto& f : p.FilteredConds) {
    EXPECT_EQ(f.FilterName, "etiology_chain_dedup");
    EXPECT_EQ(f.Reason, "Sussunta in causal chain di cond padre (in X (da Y))");
  }
  EXPECT_EQ(p.FilteredConds[0].Cond.Nome, "obesita");
  EXPECT_EQ(p.FilteredConds[1].Cond.Nome, "diabete_tipo2");
}

// The disease told with its complication and within itself («Diabete … con nefropatia (in
// diabete mellito …)») is as old as the disease the chain drops: it takes the disease's written
// onset when that is earlier than its own. A complication headed by its own name («Maculopatia
// diabetica (in …)») and a consequence told with its cause («… (da cardiopatia ischemica)») keep
// their own dates.
TEST_F(EtiologyChainDedup, DiseaseWithItsComplicationTakesTheDiseaseOnset) {
  auto year = [](int y) { return MakeUTC(y, 1, 1, 0, 0, 0).value(); };
  ProfiloCondizione within = Cond("diabete_nefropatia", "Diabete mellito tipo 2 con nefropatia (in diabete mellito tipo 2 con retinopatia)");
  within.DataPrimaDiagnosi = year(2026);
  ProfiloCondizione headed = Cond("retinopatia_diabetica", "Maculopatia diabetica (in diabete mellito tipo 2 con retinopatia)");
  headed.DataPrimaDiagnosi = year(2022);
  ProfiloCondizione disease = Cond("diabete_tipo2", "Diabete mellito tipo 2 con retinopatia");
  disease.DataPrimaDiagnosi = year(2006);
  ProfiloCondizione consequence = Cond("scompenso_cardiaco", "Scompenso cardiaco (da cardiopatia ischemica)");
  consequence.DataPrimaDiagnosi = year(2025);
  ProfiloCondizione cause = Cond("cardiopatia_ischemica", "Cardiopatia ischemica");
  cause.DataPrimaDiagnosi = year(2015);
  auto out = applyEtiologyChainDedup({within, headed, disease, consequence, cause});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].DataPrimaDiagnosi, year(2006));
  EXPECT_EQ(out[1].DataPrimaDiagnosi, year(2022));
  EXPECT_EQ(out[2].DataPrimaDiagnosi, year(2025));
}

TEST(Provenance, MergeAddsWhatIsMissing) {
  auto deriv = [](std::string file, std::string kw) {
    Derivazione d;
    d.File = std::move(file);
    d.Keyword = std::move(kw);
    return d;
  };
  ProfiloCondizione target, other;
  target.Sorgenti = {"b", "c"};
  other.Sorgenti = {"a", "b", "a"};
  target.Derivazioni = {deriv("r1.pdf", "diabete")};
  other.Derivazioni = {deriv("r1.pdf", "diabete"), deriv("r1.pdf", "dm2"), deriv("r2.pdf", "diabete"),
                       deriv("r1.pdf", "dm2")};
  mergeProvenance(target, other);
  EXPECT_EQ(target.Sorgenti, (std::vector<std::string>{"b", "c", "a"}));
  ASSERT_EQ(target.Derivazioni.size(), 3u);
  EXPECT_EQ(target.Derivazioni[1].Keyword, "dm2");
  EXPECT_EQ(target.Derivazioni[2].File, "r2.pdf");

  // Duplicates already in the target stay.
  ProfiloCondizione dup;
  dup.Sorgenti = {"x", "x"};
  mergeProvenance(dup, other);
  EXPECT_EQ(dup.Sorgenti, (std::vector<std::string>{"x", "x", "a", "b"}));
}

}  // namespace
}  // namespace breluna::engine
