#include "engine/tagging/text_prep.h"

#include <gtest/gtest.h>

#include "engine/knowledge/confini_struttura.h"
#include "engine/tagging/negation_patterns.h"

namespace breluna::engine {
namespace {

class TextPrepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(loadNegationPatterns().has_value());
    ASSERT_TRUE(loadConfiniStruttura().has_value());
  }
};

TEST_F(TextPrepTest, CollapseKeepsStructuralBoundaries) {
  struct Case {
    std::string in, want;
    std::vector<size_t> bounds;
  };
  Case cases[] = {
      {"diabete mellito\ntipo 2", "diabete mellito tipo 2", {}},
      {"Anamnesi:\n\n ipertensione", "Anamnesi:\nipertensione", {9}},
      {"a  \n  b", "a b", {}},
      {"a\r\nb\r\n\r\nc", "a b\nc", {3}},
      {"Anamnesi:\nipertensione", "Anamnesi: ipertensione", {9}},
      {"terapia:\n- metformina\n- insulina", "terapia: - metformina - insulina", {8, 21}},
      {"ESAME OBIETTIVO\nnella norma", "ESAME OBIETTIVO nella norma", {15}},
      {"in data odierna\nsi osserva", "in data odierna si osserva", {}},
      {"uno \nDue:", "uno Due:", {3}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    PreparedText p = collassaConConfini(c.in);
    EXPECT_EQ(p.text, c.want) << c.in;
    EXPECT_EQ(p.boundaries, c.bounds) << c.in;
  }
}

TEST_F(TextPrepTest, SeparatorsBecomeAscii) {
  EXPECT_EQ(normalizzaSeparatori("a\xC2\xA0" "b"), "a b");
  EXPECT_EQ(normalizzaSeparatori("iper\xC2\xADtensione"), "ipertensione");
  EXPECT_EQ(normalizzaSeparatori("10\xE2\x80\x93" "20 \xE2\x88\x92" "5"), "10-20 -5");
  EXPECT_EQ(normalizzaSeparatori("a\xE2\x80\xA8" "b\x0C" "c"), "a\nb\nc");
  EXPECT_EQ(normalizzaSeparatori("bad\xFF"), "bad\xEF\xBF\xBD");
  EXPECT_EQ(normalizzaSeparatori("città"), "città");
}

TEST_F(TextPrepTest, WrapNewlinesFollowContinuationWords) {
  EXPECT_EQ(normalizeWrapNewlines("terapia con\nmetformina"), "terapia con metformina");
  EXPECT_EQ(normalizeWrapNewlines("terapia in corso\nmetformina"), "terapia in corso\nmetformina");
  EXPECT_EQ(normalizeWrapNewlines("storia di \n\n  diabete"), "storia di  diabete");
  EXPECT_EQ(normalizeWrapNewlines("nessun a capo"), "nessun a capo");
}

TEST_F(TextPrepTest, StructuralBreaks) {
  struct Case {
    std::string text;
    bool want;
  };
  Case cases[] = {
      {"Diagnosi:\nipertensione", true},   {"testo\n- voce", true},          {"testo\n1) voce", true},
      {"testo\n[x] fumo", true},           {"testo\nPressione arteriosa: 130", true},
      {"testo\n12/03/2024 visita", true},  {"in corso di\nterapia", false},  {"DIAGNOSI\nipertensione", true},
      {"   \nvoce", false},
  };
  for (const auto& c : cases) {
    size_t a = c.text.find('\n');
    EXPECT_EQ(confineStrutturale(c.text, a, a + 1), c.want) << c.text;
  }
}

// A decimal comma followed by a blank closes up before a unit, the text's length kept; two values
// in a list, a count without a unit and a number with a longer tail stay as written.
TEST(CloseSpacedDecimals, ClosesOnlyADecimalBeforeItsUnit) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"Hb 9, 3 g/dl, creatinina 2, 7 mg/dL", "Hb 9,3  g/dl, creatinina 2,7  mg/dL"},
      {"potassio 4, 0 mEq/L", "potassio 4,0  mEq/L"},
      {"FEV1 0, 91 L", "FEV1 0,91  L"},
      {"TC 37, 2 °C", "TC 37,2  °C"},
      {"glicemia 126, 98 mg/dl", "glicemia 126, 98 mg/dl"},  // two values
      {"crisi 1, 2 volte al mese", "crisi 1, 2 volte al mese"},  // no unit
      {"Hb 9,3 g/dl", "Hb 9,3 g/dl"},
      {"valori 3,5, 6 mg", "valori 3,5, 6 mg"},  // a list after a decimal
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    closeSpacedDecimals(s);
    EXPECT_EQ(s, c.want) << c.text;
    EXPECT_EQ(s.size(), c.text.size()) << c.text;
  }
}

}  // namespace
}  // namespace breluna::engine
