#include "engine/refine/recent_lab_active.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using Labs = std::map<std::string, ProfiloValore>;

class RecentLabActiveTest : public testutil::StartedEngineIn2026 {
 protected:
  static ProfiloCondizione Cond(std::string nome, std::vector<std::string> qualifiers = {}) {
    ProfiloCondizione c;
    c.Nome = std::move(nome);
    c.Modifiers.Qualificatori = std::move(qualifiers);
    return c;
  }
  // months < 0: no date.
  static ProfiloValore Value(std::string nome, std::string valore, std::string unita, int monthsAgo) {
    ProfiloValore v;
    v.Nome = nome;
    v.Valore = std::move(valore);
    v.Unita = std::move(unita);
    if (monthsAgo >= 0) v.Data = AddMonths(kToday, -monthsAgo);
    return v;
  }
  static std::vector<std::string> Run(ProfiloCondizione c, const std::vector<ProfiloValore>& values) {
    Labs labs;
    for (const auto& v : values) labs[v.Nome] = v;
    std::vector<ProfiloCondizione> conds{std::move(c)};
    applyRecentLabActiveOverride(conds, labs, kToday);
    return conds[0].Modifiers.Qualificatori;
  }
};

const std::vector<std::string> kMarked{"lab_patologico_recente"};

TEST_F(RecentLabActiveTest, MarksRecentValuesBeyondThreshold) {
  struct Case {
    const char* what;
    const char* cond;
    ProfiloValore value;
    bool marked;
  };
  const Case cases[] = {
      {"HbA1c 8.2 two months ago", "diabete_tipo2", Value("HbA1c", "8,2", "%", 2), true},
      {"HbA1c 8.2 two years ago", "diabete_tipo2", Value("HbA1c", "8.2", "%", 24), false},
      {"HbA1c 8.2 undated", "diabete_tipo2", Value("HbA1c", "8.2", "%", -1), false},
      {"HbA1c 7.9", "diabete_tipo2", Value("HbA1c", "7.9", "%", 1), false},
      {"eGFR exactly 30", "irc", Value("eGFR", "30", "ml/min", 1), true},
      {"eGFR 31", "irc", Value("eGFR", "31", "ml/min", 1), false},
      {"glycaemia 15 mmol/L is 270 mg/dL", "diabete_tipo1", Value("glicemia", "15", "mmol/L", 1), true},
      {"glycaemia in an unknown unit", "diabete_tipo1", Value("glicemia", "300", "furlong", 1), false},
      {"not a number", "diabete_tipo2", Value("HbA1c", "non dosabile", "%", 1), false},
      {"lab name is exact", "diabete_tipo2", Value("hba1c", "9", "%", 1), false},
  };
  for (const auto& c : cases) {
    const auto got = Run(Cond(c.cond), {c.value});
    EXPECT_EQ(got, c.marked ? kMarked : std::vector<std::string>{}) << c.what;
  }
}

TEST_F(RecentLabActiveTest, QualifierAddedOnceAndFirstHoldingRuleDecides) {
  // Both diabetes rules hold; an existing qualifier in another case counts.
  EXPECT_EQ(Run(Cond("diabete_tipo2"), {Value("HbA1c", "9", "%", 1), Value("glicemia", "300", "mg/dL", 1)}), kMarked);
  const std::vector<std::string> upper{"scompensato", " LAB_PATOLOGICO_RECENTE"};
  EXPECT_EQ(Run(Cond("diabete_tipo2", upper), {Value("HbA1c", "9", "%", 1)}), upper);
  // cardiopatia_ischemica: the BNP rule fails, so the troponin rule decides.
  EXPECT_EQ(Run(Cond("cardiopatia_ischemica"), {Value("BNP", "200", "pg/mL", 1), Value("troponina", "150", "ng/L", 1)}),
            kMarked);
  EXPECT_EQ(Run(Cond("cardiopatia_ischemica"), {Value("BNP", "200", "pg/mL", 1), Value("troponina", "80", "ng/L", 1)}),
            std::vector<std::string>{});
}

TEST_F(RecentLabActiveTest, ThresholdDocument) {
  EXPECT_EQ(labPatologicoRecenteRules.size(), 14u);
  EXPECT_EQ(hallucinationLabCoherenceRules.size(), 3u);
  EXPECT_FALSE(thresholdHolds("=", 5, 5));
  testutil::LogLines logs;
  testutil::WithDocument("clinical_thresholds.json", "{not json", [&](const jsondoc::Source& docs) {
    ASSERT_TRUE(startup::Run(docs).has_value());
    EXPECT_TRUE(labPatologicoRecenteRules.empty());
    EXPECT_TRUE(hallucinationLabCoherenceRules.empty());
    EXPECT_TRUE(Run(Cond("diabete_tipo2"), {Value("HbA1c", "9", "%", 1)}).empty());
  });
  EXPECT_TRUE(logs.Any("[clinical_thresholds] parse error:"));
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
