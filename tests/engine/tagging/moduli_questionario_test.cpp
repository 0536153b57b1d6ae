#include "engine/tagging/moduli_questionario.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"

namespace breluna::engine {
namespace {

class ModuliQuestionarioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(initModuliQuestionario().has_value());
    ASSERT_TRUE(loadFormAnswers().has_value());
  }
  void TearDown() override { ASSERT_TRUE(loadFormAnswers().has_value()); }
};

TEST_F(ModuliQuestionarioTest, Answers) {
  struct Case {
    std::string text, kw;
    bool want;
  } cases[] = {
      {"[9.1.6] Diabete mellito -> No", "Diabete mellito", true},
      {"Diabete mellito insulino-dipendente -> No", "Diabete", true},
      {"Diabete mellito insulino-dipendente -> Sì", "Diabete", false},
      {"eGFR 45 -> 38", "eGFR", false},
      {"obesita': no; dislipidemia: no", "obesita", true},
      {"dislipidemia = assente", "dislipidemia", true},
      {"diabete: non insulino-dipendente", "diabete", false},
      {"Diabete ... → N.", "Diabete ", false},  // a period in the tail
      {"Diabete → N.", "Diabete", true},
      {"Diabete" + std::string(45, ' ') + "-> No", "Diabete", false},  // separator 45 bytes after
      {"Diabete --> nessuna", "Diabete", true},
      {"Diabete", "Diabete", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hasFormAnswerNegation(c.text, c.text.find(c.kw) + c.kw.size()), c.want) << c.text;
  EXPECT_EQ(normalizzaRisposta("  Sì "), "si");
  EXPECT_EQ(primaParola(" \tNò, altro"), "Nò");
  EXPECT_EQ(primaParola("  3 volte"), "");
}

TEST_F(ModuliQuestionarioTest, DocumentChecks) {
  auto load = [](std::string doc) {
    const jsondoc::Source src = [doc](std::string_view n) -> std::optional<std::string> {
      if (n == "form_answers.json") return doc;
      return std::nullopt;
    };
    return loadFormAnswers(src);
  };
  auto both = load(R"({"risposte_negative": ["No"], "risposte_affermative": ["si", "NO "]})");
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().kind, startup::LoadFailure::Kind::Stop);
  EXPECT_EQ(both.error().error.message,
            "form_answers.json: la risposta \"no\" e' dichiarata sia negativa sia affermativa");
  auto broken = load("{");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, startup::LoadFailure::Kind::Document);

  // Disabled: only the colon answer is left; absent limits take their defaults.
  ASSERT_TRUE(load(R"({"enabled": false, "separatori_campo": ["->"], "risposte_negative": ["no"]})").has_value());
  EXPECT_FALSE(hasFormAnswerNegation("Diabete -> No", 7));
  EXPECT_TRUE(hasFormAnswerNegation("Diabete: no", 7));
  ASSERT_TRUE(load(R"({"enabled": true, "separatori_campo": ["->"], "finestra_separatore": 0,
                       "max_coda_etichetta": -3, "risposte_negative": ["no"]})").has_value());
  EXPECT_TRUE(hasFormAnswerNegation("Diabete" + std::string(39, ' ') + "-> No", 7));
}

}  // namespace
}  // namespace breluna::engine
