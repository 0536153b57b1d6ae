#include "engine/inps/certificate_text_filters.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/knowledge/text_filters.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

class CertificateTextFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loadTextFilters().has_value()); }
  void TearDown() override { ASSERT_TRUE(loadTextFilters().has_value()); }
};

struct Case {
  std::string in, want;
};

TEST_F(CertificateTextFiltersTest, WordListRemovesWholeWordsAndClosesUp) {
  struct ListCase {
    std::vector<std::string> words;
    std::string in, want;
  } cases[] = {
      {{"significativa"}, "stenosi significativa, trattata", "stenosi, trattata"},
      {{"importante"}, "una importante stenosi", "una stenosi"},
      {{"importante"}, "importantemente", "importantemente"},
      {{"importante"}, "IMPORTANTE_1 importante1", "IMPORTANTE_1 importante1"},  // "_" and digits are word characters
      {{"significativo"}, "quadro significativo; stabile . Fine", "quadro; stabile. Fine"},
      {{"", "marcata"}, "Marcata  riduzione", "riduzione"},
      // Later entries see the text the earlier ones left.
      {{"lieve", "riduzione"}, "lieve riduzione lieve", ""},
      // Not valid UTF-8: removed as plain lower-case text, inside words too.
      {{"X\xff"}, "ax\xff" "b AX\xff", "ab AX\xff"},
      {{}, "  stenosi  aortica ,  lieve ;  ", "stenosi aortica, lieve;"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripWordList(c.in, c.words), c.want) << c.in;
}

TEST_F(CertificateTextFiltersTest, ClinicalFilterWithShippedList) {
  Case cases[] = {
      {"Significativa stenosi carotidea", "stenosi carotidea"},
      {"Stenosi aortica significativa", "Stenosi aortica"},
      {"Stenosi gravissima, evidenziabili lesioni.", "Stenosi, lesioni."},
      {"una importante stenosi, importantemente ridotta", "una stenosi, importantemente ridotta"},
      // After an elided article the word is cut only when the next one takes the same elision,
      // which then joins it; before a consonant the cut would leave «un' riduzione» and the
      // word stays.
      {"Riscontro dell'evidente ipertrofia ventricolare", "Riscontro dell'ipertrofia ventricolare"},
      {"Esiti di un’importante emorragia cerebrale", "Esiti di un’emorragia cerebrale"},
      {"Comparsa di un'importante riduzione del visus", "Comparsa di un'importante riduzione del visus"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyClinicalTextFilter(c.in), c.want) << c.in;
}

TEST_F(CertificateTextFiltersTest, DispositiveSentencesAreCut) {
  Case cases[] = {
      {"Paziente stabile, si consiglia di proseguire la terapia. Controllo a 6 mesi.",
       "Paziente stabile Controllo a 6 mesi."},
      {"Quadro stabile. Si consiglia riposo", "Quadro stabile."},
      {"Lombalgia cronica. Assuma 1 cp ogni 12 ore al bisogno. In caso di peggioramento rivolgersi al medico.",
       "Lombalgia cronica."},
      {"Nel 2019 si è deciso di discontinuare la terapia.", "Nel 2019 si è deciso di discontinuare la terapia."},
      // A comma without spaces before the phrase stays.
      {"Stabile,si consiglia riposo. Bene.", "Stabile, Bene."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyDispositiveFilter(c.in), c.want) << c.in;
  EXPECT_EQ(stripDispositiveSentences("discontinuare la terapia", {"continuare "}), "discontinuare la terapia");
  EXPECT_EQ(stripDispositiveSentences("Bene.  Continuare  ", {"continuare "}), "Bene.");
}

// A cut through a line feed, or through a full stop with no blank after it, leaves one blank
// where it joined two words ("arteriosaDiabete" would reach the certificate otherwise).
TEST_F(CertificateTextFiltersTest, CutNeverFusesTheWordsAroundIt) {
  Case cases[] = {
      {"Ipertensione arteriosa; si raccomanda: dieta iposodica\nDiabete mellito tipo 2.",
       "Ipertensione arteriosa Diabete mellito tipo 2."},
      {"Stabile\nsi consiglia riposo\nDiabete mellito.", "Stabile\nDiabete mellito."},
      {"Stabile, si consiglia riposo.Bene.", "Stabile Bene."},
      {"Si consiglia riposo\nBene.", "Bene."},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyDispositiveFilter(c.in), c.want) << c.in;
}

// Cuts are found in a lower-cased copy and made in the text: a character whose lower case has
// another byte length ("ẞ" lower-cases to the shorter "ß") must not move them.
TEST_F(CertificateTextFiltersTest, CutsStayAlignedAfterCharactersOfOtherLowerCaseLength) {
  Case cases[] = {
      {"ẞ si consiglia riposo. Bene.", "ẞ Bene."},
      {"ẞ, si consiglia riposo. Bene.", "ẞ Bene."},
      {"ẞẞẞ si consiglia riposo. Bene.", "ẞẞẞ Bene."},
      {"ẞ stenosi significativa ẞ", "ẞ stenosi ẞ"},
  };
  for (const auto& c : cases) {
    std::string got = ApplyClinicalTextFilter(ApplyDispositiveFilter(c.in));
    EXPECT_EQ(got, c.want) << c.in;
    EXPECT_TRUE(text::IsValidUTF8(got)) << c.in;
  }
}

TEST_F(CertificateTextFiltersTest, AtMostFiftyCuts) {
  std::string in, want;
  for (int i = 1; i <= 51; ++i) {
    in += "R" + std::to_string(i) + " si consiglia riposo. ";
    want += "R" + std::to_string(i) + " ";
  }
  want += "si consiglia riposo.";
  EXPECT_EQ(ApplyDispositiveFilter(in), want);
}

TEST_F(CertificateTextFiltersTest, WithoutListsTheTextComesBackAsGiven) {
  const std::string spaced = "  Stenosi  significativa ,  si consiglia riposo.  ";
  testutil::WithDocument("text_filters.json", R"({"dispositive_banned": {"patterns": []}})", [&](const jsondoc::Source& docs) {
    ASSERT_TRUE(loadTextFilters(docs).has_value());
    EXPECT_EQ(ApplyDispositiveFilter(spaced), spaced);
    EXPECT_EQ(ApplyClinicalTextFilter(spaced), "Stenosi significativa, si consiglia riposo.");
  });
  testutil::WithDocument("text_filters.json", "{not json", [&](const jsondoc::Source& docs) {
    ASSERT_FALSE(loadTextFilters(docs).has_value());
    EXPECT_TRUE(clinicalTextBanned().empty());
    EXPECT_EQ(ApplyDispositiveFilter(spaced), spaced);
    EXPECT_EQ(ApplyClinicalTextFilter(spaced), "Stenosi significativa, si consiglia riposo.");
    EXPECT_EQ(ApplyClinicalTextFilter(""), "");
  });
}

// The entries the filters exist for: losing one in an edit of the lists lets its words through.
TEST_F(CertificateTextFiltersTest, ShippedListsHoldTheirKeyEntries) {
  const textFiltersConfig* f = textFilters();
  ASSERT_NE(f, nullptr);
  auto holds = [](const std::vector<std::string>& list, std::initializer_list<const char*> want) {
    for (const char* w : want) EXPECT_NE(std::find(list.begin(), list.end(), w), list.end()) << w;
  };
  holds(f->ClinicalTextBanned.Patterns, {"significativa", "importante", "gravissimo", "gravissima", "gravissimi",
                                         "gravissime", "marcata", "cospicuo", "spiccato", "evidenziabile",
                                         "evidenziabili"});
  holds(f->DispositiveBanned.Patterns,
        {"si consiglia di", "si raccomanda:", "e' opportuno", "mantenere ", "sospendere ", "assuma ",
         "in caso di peggioramento", "al bisogno", "rivolgersi al medico", "ricontrollo tra ", "cp ogni ",
         "volte al giorno"});
}

}  // namespace
}  // namespace breluna::engine
