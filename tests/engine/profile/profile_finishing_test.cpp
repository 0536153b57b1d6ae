#include "engine/profile/profile_finishing.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/model/filtered_conds.h"

namespace breluna::engine {
namespace {

Time Day(int y, int m, int d) { return *MakeDate(y, m, d); }

ProfiloCondizione Cond(std::string nome, std::string label = "", std::string codice = "") {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  c.CodiceICD9 = std::move(codice);
  return c;
}

std::vector<std::string> Names(const std::vector<ProfiloCondizione>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.Nome);
  return out;
}

// The shipped catalogue, with invented entries added for one test and taken away after it.
class ProfileFinishingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void SetUp() override {
    savedCodes_ = conditionCodes;
    savedGravity_ = conditionGravity;
    savedWeight_ = conditionDisabilityWeight;
    savedBoost_ = conditionRankingBoost;
  }
  void TearDown() override {
    conditionCodes = savedCodes_;
    conditionGravity = savedGravity_;
    conditionDisabilityWeight = savedWeight_;
    conditionRankingBoost = savedBoost_;
  }
  // An entry as the catalogue loader would store it: a gravity of 0 is absent from the gravity
  // table, and the disability weight falls back to the gravity.
  static void Entry(const std::string& nome, int gravity, std::optional<int> weight = std::nullopt) {
    if (gravity > 0) conditionGravity[nome] = gravity;
    conditionDisabilityWeight[nome] = weight ? *weight : gravity;
  }

 private:
  std::map<std::string, conditionCode> savedCodes_;
  std::map<std::string, int> savedGravity_, savedWeight_, savedBoost_;
};

TEST_F(ProfileFinishingTest, EnsureCondLabel) {
  conditionCodes["etichetta_vuota_x"] = {"999.9", "   "};
  const std::string diabete = conditionCodes.at("diabete_tipo2").Label;
  struct Case {
    ProfiloCondizione in;
    std::string want;
  } cases[] = {
      {Cond("diabete_tipo2", " diabete_tipo2 "), diabete},  // the name with blanks counts as the name
      {Cond("diabete_tipo2", ""), diabete},
      {Cond("diabete_tipo2", "Diabete scompensato"), "Diabete scompensato"},
      {Cond("a_b_c", ""), "A b c"},
      {Cond("a_b_c", "a_b_c"), "A b c"},
      {Cond("etichetta_vuota_x", " "), "Etichetta vuota x"},  // a blank catalogue label is no label
      {Cond("_", "  "), "  "},                                // nothing readable: left as it was
  };
  for (auto& c : cases) {
    ensureCondLabel(c.in);
    EXPECT_EQ(c.in.Label, c.want) << c.in.Nome;
  }
}

TEST_F(ProfileFinishingTest, SortCondizioniByCatalogueGravityThenName) {
  Entry("grav_zero_x", 0);
  Entry("grav_sei_x", 6);
  Entry("grav_sei_a", 6);
  std::vector<ProfiloCondizione> list = {Cond("sconosciuta_b"), Cond("grav_zero_x"), Cond("grav_sei_x"),
                                         Cond("sconosciuta_a"), Cond("grav_sei_a")};
  list[2].Gravity = 1;  // the condition's own gravity does not count
  sortCondizioni(list);
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"grav_sei_a", "grav_sei_x", "grav_zero_x", "sconosciuta_a", "sconosciuta_b"}));
}

TEST_F(ProfileFinishingTest, ResyncKeepsOnlyCodesOfRemainingConditions) {
  ClinicalProfile p;
  p.Condizioni = {Cond("diabete_tipo2", "", "250.00"), Cond("ipertensione", "", "")};
  p.Condizioni[1].CodiceOverride = "401.9";  // a reviewer's code does not keep an entry
  p.CodiciICD9 = {{"401.9"}, {"250.00", "prima"}, {"428.0"}, {"250.00", "seconda"}};
  resyncCodiciToConditions(p);
  ASSERT_EQ(p.CodiciICD9.size(), 2u);
  EXPECT_EQ(p.CodiciICD9[0].Descrizione, "prima");
  EXPECT_EQ(p.CodiciICD9[1].Descrizione, "seconda");
}

TEST_F(ProfileFinishingTest, RiconciliaScartiRecordsOnlySilentLosses) {
  ClinicalProfile p;
  p.Condizioni = {Cond("diabete_tipo2")};
  p.FilteredConds.push_back({Cond("ipertensione", "", "401.9"), std::string(kFilterUncertainty.name), "x"});

  riconciliaScarti(p, {});
  EXPECT_EQ(p.FilteredConds.size(), 1u);

  riconciliaScarti(p, {"diabete_tipo2", "ipertensione", "nefropatia_diabetica", "angina_pectoris"});
  ASSERT_EQ(p.FilteredConds.size(), 3u);
  for (size_t i : {1u, 2u}) {
    const FilteredCond& f = p.FilteredConds[i];
    EXPECT_EQ(f.FilterName, "SCONOSCIUTO");
    EXPECT_EQ(f.Reason, "rimossa da una trasformazione che non dichiara i propri scarti: va fatta passare da "
                        "trackFilteredConds come tutte le altre");
    EXPECT_EQ(ToJson(f.Cond), ToJson(ProfiloCondizione{.Nome = f.Cond.Nome, .Gravity = 0})) << "only the name";
  }
  EXPECT_EQ(p.FilteredConds[1].Cond.Nome, "angina_pectoris");  // in name order
  EXPECT_EQ(p.FilteredConds[2].Cond.Nome, "nefropatia_diabetica");
}

TEST_F(ProfileFinishingTest, DisabilityWeight) {
  Entry("peso_grav_sei_x", 6);
  Entry("peso_nove_x", 2, 9);
  Entry("peso_zero_x", 4, 0);
  EXPECT_EQ(getDisabilityWeight("nome_assente_x"), 1);
  EXPECT_EQ(getDisabilityWeight("peso_grav_sei_x"), 6);
  EXPECT_EQ(getDisabilityWeight("peso_nove_x"), 9);
  EXPECT_EQ(getDisabilityWeight("peso_zero_x"), 0);  // a weight of 0 is a weight
}

TEST_F(ProfileFinishingTest, SortByGravityScoresAuthorityAndBreaksTiesByDates) {
  Entry("grav_cinque_x", 5);
  Entry("grav_sette_x", 7);
  Entry("grav_sette_y", 7);
  Entry("grav_sette_z", 7);
  Entry("grav_tre_boost_x", 3);
  conditionRankingBoost["grav_tre_boost_x"] = 4;

  ProfiloCondizione structured = Cond("grav_cinque_x");
  structured.Derivazioni = {Derivazione{.Sezione = "PSS-Problemi"}, Derivazione{.Sezione = "LDO-Diagnosi-Dimissione"},
                            Derivazione{.Sezione = "sconosciuta"}};
  EXPECT_EQ(rankingScoreWithAuthority(structured), 8);
  EXPECT_EQ(rankingScoreWithAuthority(Cond("grav_tre_boost_x")), 7);
  EXPECT_EQ(rankingScoreWithAuthority(Cond("nome_assente_x")), 1);

  ProfiloCondizione undated = Cond("grav_sette_x");
  ProfiloCondizione recent = Cond("grav_sette_z");
  recent.DataUltimaMenzione = Day(2024, 5, 1);
  ProfiloCondizione older = Cond("grav_sette_y");
  older.DataUltimaMenzione = Day(1965, 5, 1);  // before the epoch, still newer than no date
  ProfiloCondizione sameMentionFirstDx = Cond("grav_sette_y");
  sameMentionFirstDx.DataUltimaMenzione = Day(1965, 5, 1);
  sameMentionFirstDx.DataPrimaDiagnosi = Day(1960, 1, 1);
  ProfiloCondizione boosted = Cond("grav_tre_boost_x");

  std::vector<ProfiloCondizione> in = {undated, older, boosted, structured, sameMentionFirstDx, recent};
  std::vector<ProfiloCondizione> out = sortByGravity(in);
  EXPECT_EQ(Names(in), (std::vector<std::string>{"grav_sette_x", "grav_sette_y", "grav_tre_boost_x", "grav_cinque_x",
                                                 "grav_sette_y", "grav_sette_z"}));
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(Names(out), (std::vector<std::string>{"grav_cinque_x", "grav_sette_z", "grav_sette_y", "grav_sette_y",
                                                  "grav_sette_x", "grav_tre_boost_x"}));
  EXPECT_EQ(out[2].DataPrimaDiagnosi, Day(1960, 1, 1));  // a first diagnosis beats none
}

}  // namespace
}  // namespace breluna::engine
