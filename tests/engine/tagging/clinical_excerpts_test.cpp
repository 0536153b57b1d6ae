#include "engine/tagging/clinical_excerpts.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/nomi_italiani.h"
#include "engine/knowledge/parser_vocabulary.h"
#include "engine/tagging/negation_patterns.h"

namespace breluna::engine {
namespace {

class ClinicalExcerptsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(loadParserVocabulary().has_value());
    ASSERT_TRUE(loadNomiItaliani().has_value());
    ASSERT_TRUE(loadNegationPatterns().has_value());
  }
  static Time Month(int y, int m) { return *MakeUTC(y, m, 1, 0, 0, 0); }
};

TEST_F(ClinicalExcerptsTest, ClinicalDateNearestToTheKeyword) {
  struct Case {
    std::string text, kw;
    Time want;
  };
  Case cases[] = {
      {"diabete mellito dal 2012 in terapia", "diabete", Month(2012, 1)},
      {"il 12.03.19 ricovero per scompenso cardiaco", "scompenso", Month(2019, 3)},
      {"scompenso cardiaco (visita 05-06-2021)", "scompenso", Month(2021, 6)},
      {"ictus ischemico 03/2018 con esiti", "ictus", Month(2018, 3)},
      {"ictus ischemico a marzo 2018", "ictus", Month(2018, 3)},
      {"frattura di femore (2019)", "frattura", Month(2019, 1)},
      {"frattura di femore (1949)", "frattura", Time{}},
      // two dates: the nearer wins
      {"nel 2001 visita; asma dal 2010, controllo nel 2015", "asma", Month(2010, 1)},
      // beyond ";" or a newline the date is not read
      {"anno 2005; asma bronchiale", "asma", Time{}},
      {"anno 2005\nasma bronchiale", "asma", Time{}},
      // a day article makes "12/03" a day and a month: skipped
      {"visita il 12/03 per asma", "asma", Time{}},
      {"asma dal 04/19 in terapia", "asma", Month(2019, 4)},
      // full dates with a four-digit year and slashes yield nothing
      {"asma diagnosticata il 12/03/2015 in clinica", "asma", Time{}},
      // tenths of visual acuity, however a scan lays the eyes out, are no month of 2010
      {"visus od 2/10 os 4/10 glaucoma avanzato", "glaucoma", Time{}},
      {"acuità visiva 10/10 in entrambi gli occhi, cataratta iniziale", "cataratta", Time{}},
      {"vod 1/10 vos 3/10 maculopatia", "maculopatia", Time{}},
      // near misses: a month of 2010 with no eye or visus before it, an eye with another year
      {"retinopatia diagnosticata 03/10 in follow-up", "retinopatia", Month(2010, 3)},
      {"cataratta od operata 05/18 senza complicanze", "cataratta", Month(2018, 5)},
  };
  for (const auto& c : cases) {
    std::string lower = text::ToLowerKeep(c.text);
    size_t k = lower.find(c.kw);
    EXPECT_EQ(dateNearKeyword(lower, k, c.kw.size()), c.want) << c.text;
  }
}

TEST_F(ClinicalExcerptsTest, TruncateAtSentence) {
  std::string firstHalfPeriod = std::string(100, 'a') + ". " + std::string(1100, 'b');
  for (size_t i = 200; i < firstHalfPeriod.size(); i += 50) firstHalfPeriod[i] = ' ';
  std::string t = truncateAtSentence(firstHalfPeriod, 1000);
  EXPECT_LE(text::RuneCount(t), 1000u);
  EXPECT_EQ(t.back(), 'b');  // cut at the last blank, not at the early period
  std::string exact(1000, 'x');
  EXPECT_EQ(truncateAtSentence(exact, 1000), exact);
  std::string late = std::string(700, 'a') + ". " + std::string(500, 'c');
  EXPECT_EQ(truncateAtSentence(late, 1000), std::string(700, 'a') + ".");
}

TEST_F(ClinicalExcerptsTest, LinesAndContexts) {
  std::string line(500, 'x');
  std::string text = "prima\n" + line + "\ndopo";
  EXPECT_EQ(extractLineAt(text, 6 + 250).size(), 300u);
  EXPECT_EQ(extractLineAt(text, 1), "prima");
  EXPECT_EQ(extractLineAt(text, text.size()), "");

  std::string src = "Ipertensione arteriosa in terapia. Altro testo lungo qui. Ipertensione nota.";
  std::string lower = text::ToLowerKeep(src);
  std::string joined = extractAllContextsMultiLower(src, lower, {"ipertensione"}, 20, 2000);
  EXPECT_NE(joined.find(" | "), std::string::npos);
  std::string merged = extractAllContextsMultiLower(src, lower, {"ipertensione", "arteriosa"}, 200, 2000);
  EXPECT_EQ(merged.find(" | "), std::string::npos);
  EXPECT_EQ(extractContext("Terapia con\nRamipril 5 mg", "ramipril", 20), "rapia con Ramipril 5");
  EXPECT_EQ(indexWithWordBoundary("antiaggregante: asa 100", "asa"), 16);
  EXPECT_EQ(indexWithWordBoundary("casa", "asa"), -1);
}

TEST_F(ClinicalExcerptsTest, CancerPhrase) {
  struct Case {
    std::string in, want;
  };
  Case cases[] = {
      {"pregresso carcinoma del colon sinistro operato", "Carcinoma del colon sinistro operato"},
      {"adenocarcinoma prostatico da operare", "Adenocarcinoma prostatico"},
      {"carcinoma del colon Mario Rossi", "Carcinoma del colon"},
      {"nessuna neoplasia", ""},
      // A relative's, a denied or a suspected tumour lends no words: the patient's own phrase,
      // written after it, gives the label, else there is none.
      {"Anamnesi familiare: fratello deceduto per carcinoma renale a 52 anni. Anamnesi patologica: nel 2023 nefrectomia "
       "per carcinoma renale sinistro.",
       "Carcinoma renale sinistro"},
      {"Padre con carcinoma gastrico a 70 anni.", ""},
      {"Fratello deceduto per carcinoma renale a 52 anni; nel 2023 nefrectomia per carcinoma renale sinistro.",
       "Carcinoma renale sinistro"},
      {"Esclusa recidiva di carcinoma del retto alla TC. Adenocarcinoma prostatico in ormonoterapia.",
       "Adenocarcinoma prostatico in ormonoterapia"},
      {"Sospetto linfoma di Hodgkin, in attesa di biopsia. Carcinoma tiroideo papillifero operato nel 2019.",
       "Carcinoma tiroideo papillifero operato"},
      // The patient's own phrase first keeps its side and kind though a relative's follows.
      {"Carcinoma mammario destro in terapia. Madre con carcinoma mammario a 61 anni.", "Carcinoma mammario destro"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractCancerPhrase(c.in, ""), c.want) << c.in;
}

// A tumour condition of one organ takes its words only from a phrase that names that organ: a
// lung cancer written first in the same letter never labels the breast cancer, which keeps its
// own phrase or, when the text gives none, the catalogue's label. A condition of no organ takes
// the first phrase as before.
TEST_F(ClinicalExcerptsTest, CancerPhraseOfTheConditionsOrgan) {
  const std::string letter =
      "Diagnosi: adenocarcinoma polmonare stadio IV in immunoterapia. In anamnesi carcinoma mammario sinistro "
      "operato nel 2017, in remissione.";
  struct Case {
    std::string in, name, want;
  } cases[] = {
      {letter, "neoplasia_mammella", "Carcinoma mammario sinistro operato"},
      {letter, "neoplasia_attiva", "Adenocarcinoma polmonare stadio IV"},
      {"Adenocarcinoma polmonare in terapia; pregressa quadrantectomia.", "neoplasia_mammella", ""},
      {"Carcinoma gastrico dell'antro operato nel 2020.", "neoplasia_stomaco", "Carcinoma gastrico dell'antro operato"},
      {"Carcinoma della prostata in ormonoterapia.", "neoplasia_ovaio", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractCancerPhrase(c.in, c.name), c.want) << c.name << ": " << c.in;
}

}  // namespace
}  // namespace breluna::engine
