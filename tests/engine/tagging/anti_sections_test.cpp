/*
 * Checks where the anti-section finder starts and ends its named ranges in a report, and where the
 * sentence-end helper places a stop. The suite first loads the pattern and boundary tables, then
 * each range test passes lower-case text to the finder, filters the result by name and compares
 * byte offsets. Range ends are exclusive, so an expected end is the first byte left out.
 */
#include "engine/tagging/anti_sections.h"

#include <gtest/gtest.h>

#include "engine/knowledge/confini_struttura.h"
#include "engine/tagging/negation_patterns.h"
#include "engine/tagging/text_prep.h"

namespace breluna::engine {
namespace {

class AntiSectionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(loadNegationPatterns().has_value());
    ASSERT_TRUE(loadConfiniStruttura().has_value());
    auto r = loadAntiSections();
    ASSERT_TRUE(r.has_value());
    // Pins the size given by the first entry of the load result; a table edit that changes it must
    // change this number too.
    ASSERT_EQ(r->front().size, 13u);
  }
  static std::vector<SectionRange> Named(const std::vector<SectionRange>& all, const std::string& name) {
    std::vector<SectionRange> out;
    for (const auto& r : all)
      if (r.Name == name) out.push_back(r);
    return out;
  }
};

TEST_F(AntiSectionsTest, QuesitoEndsAtTheFirstPeriodWithin200Bytes) {
  std::string t = "quesito clinico: sospetta embolia polmonare. referto: ecografia nella norma";
  auto q = Named(findAntiSectionRanges(t), "quesito");
  // Stops the test on an empty result, since q[0] below would read past the vector.
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q[0].Start, 0u);
  EXPECT_EQ(q[0].End, t.find('.'));
  // 8 + 300 = 308 bytes without a period, so only the 200-byte cap can end the range.
  std::string longer = "quesito " + std::string(300, 'a');
  auto l = Named(findAntiSectionRanges(longer), "quesito");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].End, 200u);
}

TEST_F(AntiSectionsTest, RecommendationsNotOpenedRightAfterConclusions) {
  std::string t = "conclusioni e raccomandazioni: dieta povera di sale";
  EXPECT_TRUE(Named(findAntiSectionRanges(t), "raccomandazioni").empty());
  std::string u = "raccomandazioni: dieta povera di sale";
  EXPECT_EQ(Named(findAntiSectionRanges(u), "raccomandazioni").size(), 1u);
}

TEST_F(AntiSectionsTest, FamilyHistoryClosesAtBreakSentenceOrEndPattern) {
  // closes at the end of its sentence when the next does not speak of relatives
  std::string a = "anamnesi familiare: padre con infarto. la paziente riferisce dispnea da mesi.";
  auto fa = Named(findAntiSectionRanges(a), "familiarita");
  ASSERT_FALSE(fa.empty());
  // Here the closing period belongs to the range: it sits at 37 and the end is 38.
  EXPECT_EQ(fa[0].End, a.find(". la") + 1);
  // runs on while the next sentence names relatives
  std::string b = "anamnesi familiare: padre con infarto. la madre diabetica. paziente con dispnea.";
  auto fb = Named(findAntiSectionRanges(b), "familiarita");
  ASSERT_FALSE(fb.empty());
  EXPECT_EQ(fb[0].End, b.find("diabetica.") + 10);
  // structural line break closes it
  PreparedText p = collassaConConfini("Anamnesi familiare: padre iperteso\nTerapia: ramipril");
  // Lowering byte by byte keeps the length, so positions in p.text and in this copy agree.
  std::string lower = p.text;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto fc = Named(findAntiSectionRanges(lower, &p.boundaries), "familiarita");
  ASSERT_FALSE(fc.empty());
  EXPECT_EQ(fc[0].End, lower.find(" terapia"));
}

TEST_F(AntiSectionsTest, AddressEndsAtPunctuationOrEightyBytes) {
  std::string t = "residente in via dell'infarto 3; diabete mellito";
  auto r = Named(findAntiSectionRanges(t), "indirizzo");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].End, t.find("; "));
}

TEST_F(AntiSectionsTest, OneRangePerOpenerInsideARange) {
  std::string t = "quesito clinico: quesito dolore toracico. altro";
  auto q = Named(findAntiSectionRanges(t), "quesito");
  // "quesito clinico" opens one range; the second "quesito" lies inside it and is skipped
  // for that pattern; the bare "quesito" pattern yields its own ranges.
  size_t fromClinico = 0;
  for (const auto& r : q)
    if (r.Start == 0) ++fromClinico;
  // At least one, not exactly one, because the bare "quesito" pattern can also match at 0.
  EXPECT_GE(fromClinico, 1u);
  for (const auto& r : q) EXPECT_LE(r.End, t.find('.'));
}

TEST_F(AntiSectionsTest, SentenceEnds) {
  // The period of "dott." at 14 is passed over; the one after "rossi" at 21 counts, and the result
  // is one past it.
  EXPECT_EQ(fineFrase("visto dal dott. rossi. fine", 0, 100), 22);
  EXPECT_EQ(fineFrase("ha 3 anni. x", 0, 100), 10);
  EXPECT_EQ(fineFrase("tra 3.5 cm", 0, 100), -1);
  EXPECT_EQ(fineFrase("si. no", 0, 100), -1);
}

}  // namespace
}  // namespace breluna::engine
