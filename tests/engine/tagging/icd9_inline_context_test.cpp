/*
 * Checks that a code written inline before a dash is taken as ICD-9 unless an administrative label
 * governs the number. The tests call icd9InlineDa on sample texts, which reads a configuration
 * shared by the whole process. One test swaps that configuration for its own, so the fixture
 * reloads the default after each test.
 */
#include "engine/tagging/icd9_inline_context.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class ICD9InlineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override { ASSERT_TRUE(loadICD9InlineContext().has_value()); }
};

TEST_F(ICD9InlineTest, CodesAndAdministrativeNumbers) {
  // An empty code means the text must yield none.
  struct Case {
    std::string text, code;
  } cases[] = {
      {"N. verbale 2024 / 55601 - 12/03/2024", ""},  // a year and a slash right before
      {"Diagnosi principale: 428.0 - Scompenso cardiaco", "428.0"},
      {"Pratica n. 123 - diagnosi principale: 428.0 - scompenso", "428.0"},
      {"Ricetta 55601 -", ""},
      {"ricetta del medico, codice 250.00 - diabete", "250.00"},  // the coding label is nearer
      {"428.0 - Scompenso", "428.0"},                            // at offset 0 the window is empty
      {"Protocollo 4021 — 401.9 – ipertensione", ""},           // both follow the label «protocollo»
      {"ICD9: 714.0 – artrite reumatoide", "714.0"},
      {"Nessun codice qui", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(icd9InlineDa(c.text), c.code) << c.text;
}

TEST_F(ICD9InlineTest, WindowAndLabels) {
  const auto& cfg = icd9InlineContext();
  // These numbers pin the default configuration, so adding or removing a label there means
  // updating them.
  EXPECT_EQ(cfg.FinestraPrecedente, 45);
  EXPECT_EQ(cfg.EtichetteAmministrative.size(), 25u);
  EXPECT_EQ(cfg.EtichetteDiCodifica.size(), 11u);
  // The latest start among all labels wins: the second "prot." at 15 beats "e poi" at 9.
  EXPECT_EQ(ultimaOccorrenza("prot. 12 e poi prot. 13", {"prot.", "e poi"}), 15);
  EXPECT_EQ(ultimaOccorrenza("niente", {"prot."}), -1);

  // A label beyond the window does not count; a window below 1 becomes 45.
  const jsondoc::Source src = [](std::string_view n) -> std::optional<std::string> {
    if (n != "icd9_inline_context.json") return std::nullopt;
    return R"({"finestra_precedente": 0, "etichette_amministrative": ["VERBALE"], "etichette_di_codifica": []})";
  };
  ASSERT_TRUE(loadICD9InlineContext(src).has_value());
  EXPECT_EQ(icd9InlineContext().FinestraPrecedente, 45);
  // Labels are stored in lower case, yet "Verbale" in the text below still matches.
  EXPECT_EQ(icd9InlineContext().EtichetteAmministrative, std::vector<std::string>{"verbale"});
  // The code starts at offset 69, so a 45-byte window reaches back only to 24, past the label at
  // 0.
  std::string far = "Verbale " + std::string(60, 'x') + " 428.0 - scompenso";
  EXPECT_EQ(icd9InlineDa(far), "428.0");
  EXPECT_EQ(icd9InlineDa("Verbale 428.0 - scompenso"), "");
}

}  // namespace
}  // namespace breluna::engine
