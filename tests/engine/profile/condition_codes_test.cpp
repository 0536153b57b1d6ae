#include "engine/profile/condition_codes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "engine/knowledge/conditions.h"
#include "engine/knowledge/icd9_labels.h"
#include "engine/refine/relabel_rules.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

class ConditionCodesTest : public testutil::StartedEngineIn2026 {
 protected:
  static Time DaysAgo(int days) { return Now() - std::chrono::hours(24 * days); }
  // A condition as the tag pass leaves it: its catalogue code and label unless given.
  static ProfiloCondizione Cond(std::string nome, std::optional<int> age = std::nullopt, std::string code = "",
                                std::string label = "") {
    ProfiloCondizione c;
    c.Nome = std::move(nome);
    if (auto it = conditionCodes.find(c.Nome); it != conditionCodes.end()) {
      c.CodiceICD9 = it->second.Codice;
      c.Label = it->second.Label;
    }
    if (!code.empty()) c.CodiceICD9 = std::move(code);
    if (!label.empty()) c.Label = std::move(label);
    if (age) c.Data = DaysAgo(*age);
    c.Sorgenti = {"referto.pdf"};
    return c;
  }
  static ProfileWork Work(std::vector<ProfiloCondizione> conds) {
    ProfileWork w;
    for (auto& c : conds) w.conditions[c.Nome] = std::move(c);
    return w;
  }
  static ClinicalTag Tag(std::string cat, std::string nome, std::string contesto) {
    ClinicalTag t;
    t.Categoria = std::move(cat);
    t.Nome = std::move(nome);
    t.Contesto = std::move(contesto);
    t.Sorgente = "referto.pdf";
    return t;
  }
};

// The nine rewrites, each on the conditions around it: what is left of the rewritten name.
TEST_F(ConditionCodesTest, BuiltinRewritesByAgeAndCompany) {
  struct Case {
    const char* what;
    std::vector<ProfiloCondizione> conds;
    const char* name;
    std::optional<std::pair<std::string, std::string>> want;  // label, code; nullopt: removed
  } cases[] = {
      {"pneumonia half a year old beside COPD", {Cond("polmonite", 181, "486", "Polmonite"), Cond("bpco")},
       "polmonite", std::pair{"Esiti di polmonite", "518.89"}},
      {"pneumonia exactly 180 days old", {Cond("polmonite", 180, "486", "Polmonite"), Cond("bpco")},
       "polmonite", std::pair{"Polmonite", "486"}},
      {"undated pneumonia", {Cond("polmonite", std::nullopt, "486", "Polmonite"), Cond("bpco")},
       "polmonite", std::pair{"Polmonite", "486"}},
      {"old pneumonia, healthy lungs", {Cond("polmonite", 400, "486", "Polmonite")},
       "polmonite", std::pair{"Anamnesi di polmonite", "486"}},
      {"thrombosis of another family, any age", {Cond("trombosi_venosa", 3000, "451.11", "Tromboflebite")},
       "trombosi_venosa", std::pair{"Tromboflebite", "451.11"}},
      {"deep-vein thrombosis three months old", {Cond("trombosi_venosa", 91, "453.40", "TVP")},
       "trombosi_venosa", std::pair{"Esiti di trombosi venosa profonda", "453.80"}},
      {"old stroke beside its sequelae", {Cond("ictus", 366, "434.91", "Ictus"), Cond("postumi_ictus")}, "ictus",
       std::nullopt},
      {"old stroke alone", {Cond("ictus", 366, "434.91", "Ictus")}, "ictus",
       std::pair{"Postumi cerebrovascolari (esiti di ictus)", "438.89"}},
      {"stroke within the year", {Cond("ictus", 365, "434.91", "Ictus"), Cond("postumi_ictus")}, "ictus",
       std::pair{"Ictus", "434.91"}},
      {"old embolism with pulmonary hypertension",
       {Cond("embolia_polmonare", 181, "415.19", "EP"), Cond("ipertensione_polmonare")}, "embolia_polmonare",
       std::pair{"Esiti di embolia polmonare (ipertensione polmonare cronica post-embolica)", "416.2"}},
      {"old embolism alone", {Cond("embolia_polmonare", 181, "415.19", "EP")}, "embolia_polmonare",
       std::pair{"Anamnesi di embolia polmonare", "415.19"}},
      {"old haemorrhage beside stroke sequelae", {Cond("emorragia_cerebrale", 400, "431", "EC"), Cond("postumi_ictus")},
       "emorragia_cerebrale", std::nullopt},
      {"old haemorrhage alone", {Cond("emorragia_cerebrale", 400, "431", "EC")}, "emorragia_cerebrale",
       std::pair{"Esiti di emorragia cerebrale", "438.89"}},
      {"idiopathic fibrosis in lupus", {Cond("fibrosi_polmonare", 10, "516.31", "Fibrosi polmonare idiopatica"), Cond("les")},
       "fibrosi_polmonare", std::pair{"Pneumopatia interstiziale secondaria (autoimmune)", "515"}},
      {"idiopathic fibrosis alone", {Cond("fibrosi_polmonare", 10, "516.31", "Fibrosi polmonare idiopatica")},
       "fibrosi_polmonare", std::pair{"Fibrosi polmonare idiopatica", "516.31"}},
      {"unspecified anaemia in thalassaemia major", {Cond("anemia", 1, "285.9", "Anemia"), Cond("talassemia_major")},
       "anemia", std::nullopt},
      {"a specific anaemia stays", {Cond("anemia", 1, "285.1", "Anemia"), Cond("talassemia_major")}, "anemia",
       std::pair{"Anemia", "285.1"}},
  };
  for (auto& c : cases) {
    ProfileWork w = Work(c.conds);
    applyBuiltinRewrites(w);
    auto it = w.conditions.find(c.name);
    if (!c.want) {
      EXPECT_EQ(it, w.conditions.end()) << c.what;
      continue;
    }
    ASSERT_NE(it, w.conditions.end()) << c.what;
    EXPECT_EQ(it->second.Label, c.want->first) << c.what;
    EXPECT_EQ(it->second.CodiceICD9, c.want->second) << c.what;
  }
}

TEST_F(ConditionCodesTest, StomaClosureInAnyTagRemovesBothStomas) {
  for (const char* cat : {"condizione", "terapia", "lab"}) {
    ProfileWork w = Work({Cond("ileostomia_portatore"), Cond("colostomia_portatore"), Cond("ipertensione")});
    w.tags = {Tag("condizione", "ipertensione", "Ipertensione arteriosa"),
              Tag(cat, "x", "Nel 2024 intervento di CHIUSURA DELLA STOMIA con buon esito")};
    applyBuiltinRewrites(w);
    EXPECT_FALSE(w.conditions.contains("ileostomia_portatore")) << cat;
    EXPECT_FALSE(w.conditions.contains("colostomia_portatore")) << cat;
    EXPECT_TRUE(w.conditions.contains("ipertensione")) << cat;
  }
  ProfileWork w = Work({Cond("ileostomia_portatore")});
  w.tags = {Tag("condizione", "ileostomia_portatore", "portatore di ileostomia, chiusura programmata")};
  applyBuiltinRewrites(w);
  EXPECT_TRUE(w.conditions.contains("ileostomia_portatore"));
}

// Dialysis first makes kidney disease stage V; the relabel rule then adds the dialysis itself.
TEST_F(ConditionCodesTest, DialysisRewriteThenRelabelRule) {
  ProfileWork w = Work({Cond("irc", std::nullopt, "585.9", "Insufficienza renale cronica")});
  ProfiloTerapia t;
  t.Nome = "emodialisi trisettimanale";
  w.profile.Terapie = {t};
  applyBuiltinRewrites(w);
  EXPECT_EQ(w.conditions.at("irc").Label, "Malattia renale cronica stadio V (G5)");
  EXPECT_EQ(w.conditions.at("irc").CodiceICD9, "585.5");
  applyRelabelRules(w.conditions, w.profile.Terapie, w.profile.Procedure);
  EXPECT_EQ(w.conditions.at("irc").Label, "Malattia renale cronica stadio V con dialisi");
  EXPECT_EQ(w.conditions.at("irc").CodiceICD9, "585.6");
}

TEST_F(ConditionCodesTest, MutualExclusionsAndTheType1Markers) {
  struct Case {
    const char* type1Context;
    const char* gone;
  } cases[] = {
      {"diabete mellito tipo 1 in terapia con microinfusore", "diabete_tipo2"},
      {"Diabete tipo 1, sensore CGM", "diabete_tipo2"},
      {"dosaggio peptide C < 0,5", "diabete_tipo2"},
      {"diabete mellito tipo 1", "diabete_tipo1"},
  };
  for (const auto& c : cases) {
    ProfileWork w = Work({Cond("diabete_tipo2"), Cond("diabete_tipo1")});
    w.conditions.at("diabete_tipo1").Contesto = c.type1Context;
    applyMutexExclusions(w.conditions);
    EXPECT_EQ(w.conditions.size(), 1u) << c.type1Context;
    EXPECT_FALSE(w.conditions.contains(c.gone)) << c.type1Context;
  }
  ProfileWork w = Work({Cond("neoplasia_attiva"), Cond("tumore_benigno_mammella"), Cond("ipotiroidismo")});
  applyMutexExclusions(w.conditions);
  EXPECT_FALSE(w.conditions.contains("tumore_benigno_mammella"));
  EXPECT_TRUE(w.conditions.contains("neoplasia_attiva"));
  EXPECT_TRUE(w.conditions.contains("ipotiroidismo"));  // its winner is absent
}

TEST_F(ConditionCodesTest, Type2DiabetesLabelListsComplicationsInFixedOrder) {
  struct Case {
    std::vector<std::string> present;
    std::string code;
    std::string want;
  } cases[] = {
      {{"nefropatia_diabetica", "polineuropatia_diabetica"}, "250.00",
       "Diabete mellito tipo II con complicanze neurologiche, renali"},
      {{"nefropatia_diabetica", "retinopatia_diabetica", "polineuropatia_diabetica"}, "250.00",
       "Diabete mellito tipo II con complicanze oculari, neurologiche, renali"},
      {{"retinopatia_diabetica"}, "250.00", "Diabete mellito tipo II con complicanze oculari"},
      {{"nefropatia_diabetica"}, "250.40", "Diabete"},
      {{}, "250.00", "Diabete"},
  };
  for (const auto& c : cases) {
    std::vector<ProfiloCondizione> conds = {Cond("diabete_tipo2", std::nullopt, c.code, "Diabete")};
    for (const auto& n : c.present) conds.push_back(Cond(n));
    ProfileWork w = Work(conds);
    labelDiabetesComplications(w.conditions);
    EXPECT_EQ(w.conditions.at("diabete_tipo2").Label, c.want);
    EXPECT_EQ(w.conditions.at("diabete_tipo2").CodiceICD9, c.code);
  }
}

TEST_F(ConditionCodesTest, LaboratoryOverridesOnlyForPresentConditions) {
  ProfileWork w = Work({Cond("irc", std::nullopt, "585.9", "Insufficienza renale cronica")});
  ProfiloValore egfr;
  egfr.Nome = "eGFR";
  egfr.Valore = "25,4";
  w.profile.ValoriLab = {egfr};
  applyLabInferredCodes(w);
  EXPECT_EQ(w.conditions.at("irc").CodiceICD9, "585.4");
  EXPECT_EQ(w.conditions.at("irc").Label, "Malattia renale cronica stadio IV");

  ProfileWork none = Work({Cond("ipertensione")});
  none.profile.ValoriLab = {egfr};
  applyLabInferredCodes(none);
  EXPECT_EQ(none.conditions.size(), 1u);
}

}  // namespace
}  // namespace breluna::engine
