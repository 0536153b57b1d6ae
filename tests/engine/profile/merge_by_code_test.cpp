#include "engine/profile/merge_by_code.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

class MergeByCodeTest : public testutil::StartedEngineIn2026 {
 protected:
  static ProfiloCondizione Cond(std::string nome, std::string code, std::string file = "a.pdf") {
    ProfiloCondizione c;
    c.Nome = std::move(nome);
    c.Label = c.Nome;
    c.CodiceICD9 = std::move(code);
    c.Sorgenti = {file};
    c.Derivazioni = {{.File = file, .FraseVerbatim = c.Nome}};
    return c;
  }
  static std::map<std::string, ProfiloCondizione> Table(std::vector<ProfiloCondizione> conds) {
    std::map<std::string, ProfiloCondizione> t;
    for (auto& c : conds) t[c.Nome] = std::move(c);
    return t;
  }
};

// Catalogue gravities: scompenso_cardiaco 7, cardiopatia_ischemica 5, ictus 7.
TEST_F(MergeByCodeTest, GravestThenLongestNameKeepsTheCode) {
  auto weak = Cond("cardiopatia_ischemica", "428.0", "b.pdf");
  weak.Data = *MakeDate(2020, 1, 1);
  weak.DataPrimaDiagnosi = *MakeDate(2019, 1, 1);
  weak.Contesto = "contesto piu' lungo del vincitore";
  weak.Evidenza = "inferita";
  auto strong = Cond("scompenso_cardiaco", "428.0", "a.pdf");
  strong.Sorgenti = {"a.pdf", "b.pdf"};
  strong.Data = *MakeDate(2024, 1, 1);
  strong.Contesto = "breve";
  auto t = Table({weak, strong, Cond("ipertensione", ""), Cond("cond_senza_codice", "")});
  mergeByCode(t);
  ASSERT_EQ(t.size(), 3u);
  ASSERT_TRUE(t.count("scompenso_cardiaco"));
  const auto& w = t.at("scompenso_cardiaco");
  EXPECT_EQ(w.Sorgenti, (std::vector<std::string>{"a.pdf", "b.pdf"}));
  ASSERT_EQ(w.Derivazioni.size(), 2u);
  EXPECT_EQ(w.Derivazioni[1].File, "b.pdf");
  EXPECT_EQ(w.Data, *MakeDate(2024, 1, 1));
  EXPECT_TRUE(IsZero(w.DataPrimaDiagnosi));
  EXPECT_EQ(w.Contesto, "contesto piu' lungo del vincitore");
  EXPECT_EQ(w.Evidenza, "inferita");
  EXPECT_EQ(w.Label, "scompenso_cardiaco");
  EXPECT_TRUE(t.count("ipertensione") && t.count("cond_senza_codice"));  // no code: never merged
}

TEST_F(MergeByCodeTest, TiesAndFlags) {
  // At equal gravity the longer name wins, at equal length the later one in byte order.
  auto saved = conditionGravity;
  conditionGravity["ictus_ischemico"] = conditionGravity.at("ictus");
  auto t = Table({Cond("ictus", "434.91"), Cond("ictus_ischemico", "434.91"), Cond("zeta_x", "999.1"),
                  Cond("alfa_x", "999.1")});
  mergeByCode(t);
  conditionGravity = saved;
  EXPECT_TRUE(t.count("ictus_ischemico") && !t.count("ictus"));
  EXPECT_TRUE(t.count("zeta_x") && !t.count("alfa_x"));

  struct Case {
    bool hist1, sugg1, hist2, sugg2, hist, sugg;
  } cases[] = {{true, true, true, true, true, true},
               {true, true, false, false, false, false},
               {false, true, true, false, false, false}};
  for (const auto& c : cases) {
    auto a = Cond("aaa_x", "999.2");
    a.SoloAnamnesi = c.hist1, a.Suggerito = c.sugg1;
    auto b = Cond("bbb_x", "999.2");
    b.SoloAnamnesi = c.hist2, b.Suggerito = c.sugg2;
    auto m = Table({a, b});
    mergeByCode(m);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.begin()->second.SoloAnamnesi, c.hist);
    EXPECT_EQ(m.begin()->second.Suggerito, c.sugg);
  }
}

// Three on one code: the greatest survives with every source, in walk (key) order.
TEST_F(MergeByCodeTest, ThreeOnOneCode) {
  auto t = Table({Cond("cardiopatia_ischemica", "428.0", "1.pdf"), Cond("aaa_x", "428.0", "2.pdf"),
                  Cond("scompenso_cardiaco", "428.0", "3.pdf")});
  mergeByCode(t);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t.begin()->second.Nome, "scompenso_cardiaco");
  EXPECT_EQ(t.begin()->second.Sorgenti, (std::vector<std::string>{"3.pdf", "1.pdf", "2.pdf"}));
}

TEST_F(MergeByCodeTest, GravityPrimaryDerivationSideAndOrder) {
  auto iper = Cond("ipertensione", "401.9");
  iper.Modifiers.Lato = "sinistro";
  iper.Derivazioni = {{.File = "1", .TipoReferto = "ECG", .FraseVerbatim = "ipertensione"},
                      {.File = "2", .TipoReferto = "Visita Cardiologica", .FraseVerbatim = "iper"},
                      {.File = "3", .TipoReferto = "Visita Neurologica", .FraseVerbatim = "ipertensione art."},
                      {.File = "4", .TipoReferto = "Visita Nefrologica", .FraseVerbatim = "ipertensione art."}};
  auto gon = Cond("gonartrosi_coxartrosi", "715.96");
  gon.Modifiers.Lato = "sinistro";
  gon.Derivazioni = {{.File = "1", .Principale = true, .FraseVerbatim = "a"}, {.File = "2", .FraseVerbatim = "bb"}};
  auto sat = Cond("scompenso_cardiaco#sat", "428.0");
  sat.Nome = "scompenso_cardiaco";
  sat.Derivazioni.clear();
  std::map<std::string, ProfiloCondizione> t{{iper.Nome, iper}, {gon.Nome, gon}, {"scompenso_cardiaco#sat", sat},
                                             {"cond_senza_codice", Cond("cond_senza_codice", "")}};
  auto list = conditionTableToList(t, {{"ipertensione", 6}});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Nome, "cond_senza_codice");
  EXPECT_EQ(list[1].Nome, "gonartrosi_coxartrosi");
  EXPECT_EQ(list[2].Nome, "ipertensione");
  EXPECT_EQ(list[2].Gravity, 6);  // the variant's override
  EXPECT_EQ(list[3].Gravity, 7);  // a satellite takes its parent's name's gravity
  EXPECT_EQ(list[0].Gravity, 1);
  EXPECT_TRUE(list[2].Modifiers.Lato.empty());
  EXPECT_EQ(list[1].Modifiers.Lato, "sinistro");
  // Equal authority (2.2): the longer phrase; equal length: the earlier one.
  std::vector<bool> marks;
  for (const auto& d : list[2].Derivazioni) marks.push_back(d.Principale);
  EXPECT_EQ(marks, (std::vector<bool>{false, false, true, false}));
  marks.clear();
  for (const auto& d : list[1].Derivazioni) marks.push_back(d.Principale);
  EXPECT_EQ(marks, (std::vector<bool>{false, true}));  // exactly one, whatever was set before
}

TEST_F(MergeByCodeTest, SortByNameThenLabelOrCode) {
  auto a = Cond("x", "2"), b = Cond("x", "1"), c = Cond("x", "1");
  a.Label = "A", b.Label = "Z", c.Label = "B";
  auto list = conditionTableToList({{"k1", a}, {"k2", b}, {"k3", c}}, {});
  std::vector<std::string> got;
  for (const auto& x : list) got.push_back(x.CodiceICD9 + x.Label);
  EXPECT_EQ(got, (std::vector<std::string>{"1B", "1Z", "2A"}));
}

}  // namespace
}  // namespace breluna::engine
