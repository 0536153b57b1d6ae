#include "engine/knowledge/matcher_aids.h"

#include <gtest/gtest.h>

#include "engine/knowledge/anamnesis_positive_context.h"
#include "engine/knowledge/anti_keyword_altra_lesione.h"
#include "engine/knowledge/keyword_non_seguita_da.h"

namespace breluna::engine {
namespace {

class MatcherAidsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(loadAnamnesisPositiveConfig().has_value());
    ASSERT_TRUE(loadAntiAltraLesione().has_value());
    ASSERT_TRUE(loadKeywordNonSeguitaDa().has_value());
  }
};

TEST_F(MatcherAidsTest, PositiveHistoryContext) {
  struct Case {
    std::string text, kw;
    bool want;
  };
  Case cases[] = {
      {"paziente nota per diverticolosi, gastrite cronica, ipertensione arteriosa", "ipertensione", true},
      {"nota per diagnosi differenziale tra gastrite e ipertensione", "ipertensione", false},
      {"in anamnesi: diabete. ipotiroidismo. bpco. gastrite. ipertensione", "ipertensione", true},
      {"in anamnesi: diabete. si presentava in pronto soccorso per dolore. ipertensione", "ipertensione", false},
      {"in anamnesi: diabete. " + std::string(95, 'a') + ". ipertensione", "ipertensione", false},
      {"riferisce cefalea e ipertensione", "ipertensione", false},
      {"annotato per ipertensione", "ipertensione", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hasAnamnesisPositiveContext(c.text, c.text.rfind(c.kw)), c.want) << c.text;
}

TEST_F(MatcherAidsTest, BenignLesionAntiKeywordDisarmedByMalignancy) {
  EXPECT_TRUE(antiKeywordDisarmata("fibroadenoma", "carcinoma duttale e fibroadenoma, in chemioterapia"));
  EXPECT_FALSE(antiKeywordDisarmata("fibroadenoma", "nodulo mammario: fibroadenoma"));
  EXPECT_FALSE(antiKeywordDisarmata("sospetto", "carcinoma sospetto"));
}

TEST_F(MatcherAidsTest, TickedBox) {
  struct Case {
    std::string text;
    bool want;
  };
  Case cases[] = {
      {"[x] diabete", true}, {"[ X ] diabete", true}, {"[ ] diabete", false}, {"[o] diabete", false},
      {"[x]" + std::string(30, ' ') + "diabete", false}, {"[x]\ndiabete", false},
  };
  for (const auto& c : cases) {
    std::string lower = c.text;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(casellaBarrata(lower, lower.find("diabete")), c.want) << c.text;
  }
  EXPECT_FALSE(casellaBarrata("diabete", 0));
}

TEST_F(MatcherAidsTest, KeywordFollowedByAnotherConditionsQualifier) {
  std::string t = "insufficienza renale\nacuta";
  EXPECT_TRUE(keywordSeguitaDaQualificatoreAltrui("insufficienza renale", t, 0, 20));
  std::string u = "insufficienza renale acutamente";
  EXPECT_FALSE(keywordSeguitaDaQualificatoreAltrui("insufficienza renale", u, 0, 20));
  std::string v = "carcinoma basocellulare del naso";
  EXPECT_TRUE(keywordSeguitaDaQualificatoreAltrui("Carcinoma ", v, 0, 9));
  EXPECT_FALSE(keywordSeguitaDaQualificatoreAltrui("diabete", "diabete acuto", 0, 7));
}

// A word that gives the keyword another sense counts right before it, past blanks, and whole.
TEST_F(MatcherAidsTest, KeywordAfterAWordOfAnotherSense) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"due mesi fa cardioversione", true},
      {"tre anni\nfa ricovero", true},
      {"fa parossistica", false},
      {"ecg: fa a media risposta", false},
      {"trimesi fa", false},  // "mesi" inside a longer word
  };
  for (const auto& c : cases) {
    std::string_view s = c.text;
    size_t p = s.rfind("fa ");
    EXPECT_EQ(keywordPrecedutaDaAltroSenso("fa", s, p), c.want) << c.text;
  }
  EXPECT_FALSE(keywordPrecedutaDaAltroSenso("bpco", "da anni bpco", 8));
}

TEST(ChiaviPiuLunghePrima, LongestFirstThenByteOrder) {
  std::map<std::string, int> table = {{"ab", 1}, {"abc", 2}, {"ac", 3}, {"b", 4}};
  EXPECT_EQ(chiaviPiuLunghePrima("test_table", table), (std::vector<std::string>{"abc", "ab", "ac", "b"}));
  // computed once per cache key
  std::map<std::string, int> other = {{"z", 1}};
  EXPECT_EQ(chiaviPiuLunghePrima("test_table", other).size(), 4u);
}

TEST(OccorrenzaConConfine, BoundariesAndCombiningPrefixes) {
  struct Case {
    std::string text, term;
    bool flag;
    long want;
  };
  Case cases[] = {
      {"emiparesi destra", "paresi", false, 3},
      {"tetraparesi", "paresi", false, -1},   // "tetra" ends in "a": no combining prefix
      {"il padre", "padre", true, 3},
      {"compadre", "padre", true, -1},
      {"fa parte", "fa", false, 0},
      {"fase", "fa", false, -1},
      {"ipertensioneX", "ipertensione", false, 0},  // a stem may end inside a word
      {"ipertensioneX", "ipertensione", true, -1},
      // "anti" forms a therapy's name, not a combining prefix; "emi" and "neuro" still are.
      {"profilassi antitrombotica", "trombo", false, -1},
      {"vaccinazione antitetanica", "tetan", false, -1},
      {"terapia antidepressiva sospesa", "depressi", false, -1},
      {"emiparesi", "paresi", false, 3},
      {"cardiomiopatia", "miopatia", false, 6},
      // Typographic punctuation is a boundary on both sides; an accented letter is a letter.
      {"un\u2019ipertensione", "ipertensione", true, 5},
      {"\u00abfa\u00bb", "fa", false, 2},
      {"\u201cfa\u201d", "fa", false, 3},
      {"fa\u2026", "fa", false, 0},
      {"fa\u00a0x", "fa", false, 0},
      {"caff\u00e8fa", "fa", false, -1},
      {"fa\u00e8", "fa", false, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(occorrenzaConConfine(c.text, c.term, c.flag), c.want) << c.text;
}

}  // namespace
}  // namespace breluna::engine
