#include "engine/refine/hallucination_guardrail.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

using HallucinationGuardrailTest = testutil::StartedEngineIn2026;

LabsByName Labs(std::vector<std::pair<std::string, std::string>> values) {
  LabsByName labs;
  for (auto& [name, value] : values) labs[name] = ProfiloValore{.Nome = name, .Valore = value};
  return labs;
}

TEST_F(HallucinationGuardrailTest, GuardedQualifiers) {
  EXPECT_EQ(guardedQualifiers.size(), 17u);
  EXPECT_EQ(guardedQualifierSet.size(), 17u);
}

TEST_F(HallucinationGuardrailTest, SourceTest) {
  struct Case {
    const char* qualifier;
    const char* context;
    bool shown;
  } cases[] = {
      {"acuto", "", false},
      {"acuto", "Pancreatite ACUTA edematosa", true},
      {"compensato", "scompenso cardiaco scompensato", true},  // the stem occurs inside the longer word
      {"in atto", "infezione in atto", true},
      {"iniziale", "demenza in fase iniziale", true},
      {"recente", "ictus pregresso", false},
      {" Acuto ", "dolore acuto", true},
      {"sla", "sla", true},  // four bytes or fewer: used whole
  };
  for (const auto& c : cases) EXPECT_EQ(validateQualifierAgainstSource(c.qualifier, c.context), c.shown) << c.qualifier << " / " << c.context;
}

TEST_F(HallucinationGuardrailTest, CoherenceRules) {
  ProfiloCondizione sixYears;
  sixYears.DataPrimaDiagnosi = *MakeDate(2020, 11, 30);  // six calendar years before 2026
  ProfiloCondizione fiveYears;
  fiveYears.DataPrimaDiagnosi = *MakeDate(2021, 1, 1);
  ProfiloCondizione undated;
  struct Case {
    const char* what;
    const char* qualifier;
    const char* cond;
    LabsByName labs;
    const ProfiloCondizione* c;
    bool coherent;
  } cases[] = {
      {"BNP 450", "compensato", "scompenso_cardiaco", Labs({{"BNP", "450"}}), nullptr, false},
      {"BNP 350", "compensato", "scompenso_cardiaco", Labs({{"BNP", "350"}}), nullptr, true},
      {"no BNP", "compensato", "scompenso_cardiaco", Labs({}), nullptr, true},
      {"scompensato never affected", "scompensato", "scompenso_cardiaco", Labs({{"BNP", "900"}}), nullptr, true},
      {"cardiopatia, feminine form", "Compensata", "cardiopatia_ischemica", Labs({{"BNP", "401"}}), nullptr, false},
      {"HbA1c with a decimal comma", "compensato", "diabete_tipo2", Labs({{"HbA1c", "7,5"}}), nullptr, false},
      {"HbA1c not a number", "compensato", "diabete_tipo2", Labs({{"HbA1c", "non dosabile"}}), nullptr, true},
      {"lab name is exact", "compensato", "diabete_tipo2", Labs({{"hba1c", "9"}}), nullptr, true},
      {"other condition", "compensato", "asma", Labs({{"BNP", "900"}}), nullptr, true},
      {"parkinson six years", "iniziale", "parkinson", Labs({}), &sixYears, false},
      {"parkinson five years", "iniziale", "parkinson", Labs({}), &fiveYears, true},
      {"parkinson undated", "iniziale", "parkinson", Labs({}), &undated, true},
      {"no condition given", "iniziale", "parkinson", Labs({}), nullptr, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(labCoherenceForQualifierWithCond(c.qualifier, c.cond, &c.labs, c.c, kToday), c.coherent) << c.what;
  EXPECT_TRUE(labCoherenceForQualifierWithCond("compensato", "scompenso_cardiaco", nullptr, nullptr, kToday)) << "no map";
}

TEST_F(HallucinationGuardrailTest, ConditionQualifiers) {
  auto run = [](std::string nome, std::string contesto, std::vector<std::string> qualifiers, const LabsByName& labs,
                Time firstDiagnosis = {}) {
    ProfiloCondizione c;
    c.Nome = std::move(nome);
    c.Contesto = std::move(contesto);
    c.DataPrimaDiagnosi = firstDiagnosis;
    c.Modifiers.Qualificatori = std::move(qualifiers);
    std::vector<ProfiloCondizione> conds{c};
    ApplyHallucinationGuardrail(conds, labs, kToday);
    return conds[0].Modifiers.Qualificatori;
  };
  using Q = std::vector<std::string>;
  EXPECT_EQ(run("pancreatite", "", {"acuto", "cronico", "severo"}, {}), (Q{"cronico", "severo"}));
  EXPECT_EQ(run("pancreatite", "pancreatite acuta", {"acuto"}, {}), Q{"acuto"});
  EXPECT_EQ(run("scompenso_cardiaco", "scompenso compensato", {"compensato"}, Labs({{"BNP", "450"}})), Q{});
  EXPECT_EQ(run("scompenso_cardiaco", "scompenso compensato", {"compensato"}, Labs({{"BNP", "350"}})), Q{"compensato"});
  EXPECT_EQ(run("scompenso_cardiaco", "scompenso scompensato", {"scompensato"}, Labs({{"BNP", "450"}})), Q{"scompensato"});
  EXPECT_EQ(run("parkinson", "parkinson iniziale", {"iniziale", "recente"}, {}, *MakeDate(2020, 3, 1)), Q{});
  EXPECT_EQ(run("parkinson", "parkinson iniziale", {"iniziale"}, {}), Q{"iniziale"});
}

TEST_F(HallucinationGuardrailTest, RemoveWordAndSanitize) {
  struct Case {
    const char* text;
    const char* word;
    const char* want;
  } cuts[] = {
      {"Scompenso cardiaco compensato, NYHA II", "compensato", "Scompenso cardiaco NYHA II"},
      {"Diabete mellito (compensato) in terapia", "compensato", "Diabete mellito in terapia"},
      {"Diabete mellito COMPENSATO", "compensato", "Diabete mellito"},
      {"Scompenso scompensato", "compensato", "Scompenso scompensato"},  // first occurrence inside a word
      {"Diabete mellito", "compensato", "Diabete mellito"},
      {"Stato compensato2", "compensato", "Stato compensato2"},
  };
  for (const auto& c : cuts) EXPECT_EQ(removeWordPreservingFormat(c.text, c.word), c.want) << c.text;

  const LabsByName highBNP = Labs({{"BNP", "450"}});
  EXPECT_EQ(SanitizeLabelHallucinations("Scompenso cardiaco compensato, NYHA II", "scompenso_cardiaco", &highBNP),
            "Scompenso cardiaco NYHA II");
  EXPECT_EQ(SanitizeLabelHallucinations("Scompenso cardiaco compensato", "scompenso_cardiaco", nullptr),
            "Scompenso cardiaco compensato");
  // "compensato" is first found inside "scompensato": nothing is cut although the rule fires.
  EXPECT_EQ(SanitizeLabelHallucinations("Cardiopatia scompensata, ora compensata", "cardiopatia", &highBNP),
            "Cardiopatia scompensata, ora compensata");
  // No age rule in the text filter.
  EXPECT_EQ(SanitizeLabelHallucinations("Parkinson iniziale", "parkinson", nullptr), "Parkinson iniziale");
  EXPECT_EQ(SanitizeLabelHallucinations("", "parkinson", nullptr), "");
}

}  // namespace
}  // namespace breluna::engine
