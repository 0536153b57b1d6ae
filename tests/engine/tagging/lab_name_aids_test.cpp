// The four small laboratory name aids: leukocyte formula, non-blood samples, qualitative
// results and the label aliases.
#include <gtest/gtest.h>

#include "engine/tagging/formula_leucocitaria.h"
#include "engine/tagging/lab_matrix_guard.h"
#include "engine/tagging/lab_name_aliases.h"
#include "engine/tagging/lab_qualitative.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class LabNameAidsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(LabNameAidsTest, FormulaNameFollowsTheUnit) {
  struct Case {
    std::string name, unit, want;
  } cases[] = {
      {"Neutrofili", " /mmc ", "Neutrofili_n"},  // the base keeps its case; the unit is trimmed
      {"linfociti", "x10^3/uL", "linfociti_n"},
      {"linfociti", "X10^3/UL", "linfociti_n"},
      {"linfociti_n", "%", "linfociti"},
      {"linfociti_n", "x10^3/uL", "linfociti_n"},
      {"eosinofili", "mila/mmc", "eosinofili_n"},
      {"granulociti_immaturi", "%", "granulociti_immaturi"},
      {"linfociti", "", "linfociti"},            // no unit: unchanged
      {"linfociti_n", "mg/dL", "linfociti_n"},   // neither kind: unchanged
      {"emoglobina", "%", "emoglobina"},         // only formula names are touched
      {"emoglobina", "/mmc", "emoglobina"},
      {"_n", "%", "_n"},
  };
  for (const auto& c : cases) EXPECT_EQ(riconciliaFormulaLeucocitaria(c.name, c.unit), c.want) << c.name << " " << c.unit;

  EXPECT_TRUE(inFormulaLeucocitaria("Linfociti_n"));
  EXPECT_TRUE(inFormulaLeucocitaria("basofili"));
  EXPECT_FALSE(inFormulaLeucocitaria("leucociti"));
}

TEST_F(LabNameAidsTest, TagFormulaRenamesOnlyLabTags) {
  auto tag = [](std::string cat, std::string nome, std::string unita) {
    ClinicalTag t;
    t.Categoria = std::move(cat);
    t.Nome = std::move(nome);
    t.Unita = std::move(unita);
    return t;
  };
  std::vector<ClinicalTag> tags = {tag("lab", "neutrofili", "/uL"), tag("lab_fuori_range", "neutrofili", "/uL"),
                                   tag("condizione", "linfociti", "%"), tag("lab", "linfociti_n", "%")};
  riconciliaTagFormula(tags);
  EXPECT_EQ(tags[0].Nome, "neutrofili_n");
  EXPECT_EQ(tags[1].Nome, "neutrofili");
  EXPECT_EQ(tags[2].Nome, "linfociti");
  EXPECT_EQ(tags[3].Nome, "linfociti");
}

TEST_F(LabNameAidsTest, SampleQualitativeAndAliases) {
  struct Matrix {
    std::string label;
    bool want;
  } matrix[] = {{"creatinina urine spot", true}, {"creatinina", false}, {"calprotectina fecale", true},
                {"sangue occulto feci", true}, {"glucosio liquor", true}, {"emoglobina", false}};
  for (const auto& c : matrix) EXPECT_EQ(matriceNonEmatica(c.label), c.want) << c.label;
  EXPECT_TRUE(canonicoNonEmatico("microalbuminuria"));
  EXPECT_FALSE(canonicoNonEmatico("creatinina"));

  struct Header {
    std::string text;
    bool want;
  } headers[] = {
      {"ESAME   ESITO  U.M.", true},
      {"Referto\n\n  Esame Esito U.M. Intervalli di riferimento\nHIV negativo", true},
      {"esame obiettivo negativo", false},
      {"", false},
  };
  for (const auto& c : headers) EXPECT_EQ(hasLabQualHeader(c.text), c.want) << c.text;
  EXPECT_EQ(normalizzaSpaziSingoli("  Non   RILEVATO \t"), "non rilevato");
  EXPECT_TRUE(isEsitoQualitativo("Non  rilevato"));
  EXPECT_TRUE(isEsitoQualitativo("DEBOLMENTE POSITIVO"));
  EXPECT_FALSE(isEsitoQualitativo("12,5"));

  EXPECT_EQ(labNameAliases().size(), 278u);
  std::set<std::string> names;
  for (const auto& [_, n] : labNameAliases()) names.insert(n);
  EXPECT_EQ(names.size(), 106u);
  EXPECT_EQ(labNameAlias("emoglob.glicata hba1c"), "HbA1c");
  EXPECT_EQ(labNameAlias("gamma gt"), "GGT");
  EXPECT_EQ(labNameAlias("urocoltura"), "urinocoltura");
  EXPECT_EQ(labNameAlias("Gamma GT"), std::nullopt) << "labels are looked up as given";
}

}  // namespace
}  // namespace breluna::engine
