#include "engine/sections/certificato_diagnosi.h"

#include <gtest/gtest.h>

#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

ProfiloCondizione Cond(std::string nome, std::string label, std::string contesto) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  c.Contesto = std::move(contesto);
  return c;
}

ClinicalProfile WithScore(std::string name, std::string stadio) {
  ClinicalProfile p;
  ScoreClinico s;
  s.Nome = name;
  s.Stadio = std::move(stadio);
  p.ScoreClinici[name] = s;
  return p;
}

class DiagnosiQualifier : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(DiagnosiQualifier, ScoredStageAnswersAlone) {
  struct Case {
    const char* cond;
    const char* score;
    const char* stadio;
    const char* context;
    const char* want;
  } cases[] = {
      {"scompenso_cardiaco", "NYHA", "III", "scompenso con grave dispnea, NYHA II", "NYHA III"},
      {"scompenso_cardiaco", "NYHA", "Classe III", "", "NYHA Classe III"},
      {"irc", "KDIGO", "G3b", "con severa riduzione del filtrato", "G3b"},
      {"irc", "KDIGO", "", "con severa riduzione del filtrato", ""},
      {"bpco", "GOLD", "2", "", "2"},
      {"demenza", "CDR", "", "MMSE 22/30", "CDR "},
      {"cirrosi_epatica", "MELD", "14", "", "MELD 14"},
      {"sclerosi_multipla", "EDSS", "4,5", "", "EDSS 4,5"},
      // Another condition's score does not count.
      {"irc", "NYHA", "III", "con severa riduzione del filtrato glomerulare", "con severa riduzione del filtrato"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(diagnosiQualifier(c.cond, c.context, WithScore(c.score, c.stadio)), c.want) << c.cond << " / " << c.score;
}

TEST_F(DiagnosiQualifier, SeverityPhraseOfGradedConditions) {
  struct Case {
    const char *cond, *context, *want;
  } cases[] = {
      {"irc", "Nota: con severa riduzione del filtrato glomerulare residuo e anemia.", "con severa riduzione del filtrato"},
      {"bpco", "con moderata ostruzione bronchiale", "con moderata ostruzione bronchiale"},
      {"bpco", "BPCO GOLD 3 con moderata ostruzione bronchiale", "con moderata ostruzione bronchiale"},
      // Words come lower-cased, with the blanks between them as written.
      {"scompenso_cardiaco", "Con LIEVE riduzione  della FE", "con lieve riduzione  della fe"},
      {"scompenso_cardiaco", "con grave riduzione della FE  al 30%", "con grave riduzione della fe"},
      // Without the phrase the other parts are read.
      {"bpco", "BPCO GOLD 3", "GOLD III"},
      // Outside the graded conditions the phrase is only a severity word.
      {"osteoporosi", "con severa riduzione della massa ossea", "severa"},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnosiQualifier(c.cond, c.context, {}), c.want) << c.cond << " / " << c.context;
}

TEST_F(DiagnosiQualifier, PartsJoinedWithoutRepeats) {
  ClinicalProfile p;
  p.Condizioni = {Cond("neoplasia_attiva", "Glioblastoma", "glioblastoma IDH wild-type"),
                  Cond("epilessia", "Epilessia", "crisi focali")};
  struct Case {
    const char *cond, *context, *want;
  } cases[] = {
      {"neoplasia_attiva", "glioblastoma IDH wild-type", "alto grado — IDH wild-type"},
      // The marker's definitions do not list epilepsy; the rule qualifier comes from the tumour.
      {"epilessia", "crisi focali, glioblastoma IDH wild-type", "secondaria a tumore cerebrale"},
      // The valve's context qualifier already says "severa": the severity word is not repeated.
      {"valvulopatia", "insufficienza mitralica severa", "severa"},
      {"valvulopatia", "insufficienza mitralica SEVERA", "SEVERA"},
      {"osteoporosi", "osteoporosi severa", "severa"},
      {"parkinson", "Hoehn & Yahr: 2,5, grave ipomimia", "H&Y 2,5 — grave"},
      {"diabete_tipo2", "diabete in buon compenso", ""},
      {"diabete_tipo2", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnosiQualifier(c.cond, c.context, p), c.want) << c.cond << " / " << c.context;
}

}  // namespace
}  // namespace breluna::engine
