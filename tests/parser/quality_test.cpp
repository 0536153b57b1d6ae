/*
 * Checks the score that decides whether extracted text is good enough to use. One call measures
 * character count, replacement characters, line length, density of word-like words and share of
 * letters, then gives either an empty reason or the one that refuses the text. Pairs of texts on
 * both sides of a limit pin the thresholds, and laboratory tables guard against refusing figures
 * as noise.
 */
#include "parser/quality.h"

#include <gtest/gtest.h>

namespace breluna::parser {
namespace {

// Zero or a negative count gives an empty string.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(QualityScore, VerdictReasonsAtTheirThresholds) {
  struct Case {
    std::string name, text, reason;
  };
  // Blanks are not counted: "pazienti" and 42 letters make exactly 50, which passes, while 49
  // fails. Ten replacement characters in 1,000 are exactly 1 % and still accepted. The 80 single
  // letters are enough characters, so the line length is what refuses them.
  const Case cases[] = {
      {"empty", "", "testo vuoto"},
      {"49 characters", Repeat("a", 49), "char count basso"},
      {"50 characters", "pazienti " + Repeat("b", 42), ""},
      // 1,000 non-blank characters, 11 of them U+FFFD: 1.1 %.
      {"11 replacement", Repeat("\uFFFD", 11) + " " + Repeat("abcdefghij ", 98) + "abcdefghi", "mojibake elevato (encoding rotto)"},
      {"10 replacement", Repeat("\uFFFD", 10) + " " + Repeat("abcdefghij ", 99), ""},
      {"one letter per line", Repeat("a\n", 80), "linee corte (lettere isolate, possibile scan)"},
      {"numbers table", Repeat("12.5 130 7.8 PCR 45 Hb\n", 10), "medical density bassa (no testo clinico)"},
      {"symbols", "referto " + Repeat("12/4 +-%$ 45.6 ", 6), "testo non alfabetico (rumore OCR: simboli senza parole)"},
      // A laboratory table's text layer: mostly figures, yet words and numbers, not symbols.
      {"analytes with dated columns",
       "Sodio mmol/L 139 141 138 135-145\nPotassio mmol/L 4.1 4.9 5.3 3.5-5.1\nCalcio mg/dL 9.2 8.8 8.5 8.6-10.2\n"
       "Albumina g/dL 3.9 3.6 3.4 3.5-5.0\nFerritina ng/mL 35 28 22 15-150\n",
       ""},
      // Values out of range marked «*», cells left empty «-»: still a table.
      {"analytes with out-of-range marks and empty cells",
       "Piastrine x10^3/ul 150-450 71 * 80 * 88 *\nBilirubina mg/dl 0,3-1,2 1,5 * 1,1 -\nAlbumina g/dl 3,5-5,2 3,2 * - 3,4 *\n"
       "INR 0,8-1,2 1,4 * 1,3 * 1,2\nGlicemia mg/dl 70-100 152 * 140 * 129 *\nHCV-RNA UI/ml - non rilevabile -\n",
       ""},
      {"figures with a few symbols between them", Repeat("Sodio 139 | 141 | ~ 138 ^ |\n", 6),
       "testo non alfabetico (rumore OCR: simboli senza parole)"},
  };
  for (const auto& c : cases) {
    textQuality q = computeQualityScore(c.text);
    EXPECT_EQ(q.Reason, c.reason) << c.name;
    // A text is acceptable exactly when no reason is given.
    EXPECT_EQ(q.Acceptable, c.reason.empty()) << c.name;
  }
}

TEST(QualityScore, ValuesAreFilledWhateverTheVerdict) {
  textQuality q = computeQualityScore(Repeat("\uFFFD", 11) + " " + Repeat("abcdefghij ", 98) + "abcdefghi");
  // 11 replacement characters, 98 times 10 letters and 9 more make 1,000.
  EXPECT_EQ(q.CharCount, 1000);
  EXPECT_DOUBLE_EQ(q.MojibakeRatio, 0.011);
  EXPECT_GT(q.MedicalDensity, 0.9);
  // 989 of the 1,000 characters are letters, so the ratio is 0.989.
  EXPECT_GT(q.AlphaRatio, 0.98);
}

TEST(QualityScore, BlankLinesAndLineBlanksDoNotLowerTheAverage) {
  textQuality a = computeQualityScore("abcd efgh\nijkl mnop");
  textQuality b = computeQualityScore("\n\n   abcd efgh   \n\n\n\t ijkl mnop \n\n");
  // "abcd efgh" is 9 characters with its inner blank, which counts, unlike blanks at the edges and
  // empty lines.
  EXPECT_DOUBLE_EQ(a.AvgLineLen, 9);
  EXPECT_DOUBLE_EQ(b.AvgLineLen, 9);
}

TEST(QualityScore, WordLikeWords) {
  struct Case {
    std::string word;
    bool want;
  };
  // Three letters out of four characters pass, two out of four do not, and a word of three
  // characters is too short. Accented letters count as letters.
  const Case cases[] = {{"abc1", true}, {"ab12", false}, {"abc", false}, {"città", true}, {"1234", false}, {"àèìò", true}};
  for (const auto& c : cases) EXPECT_EQ(isMedicalLikeWord(c.word), c.want) << c.word;
}

}  // namespace
}  // namespace breluna::parser
