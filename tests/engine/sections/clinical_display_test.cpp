#include "engine/knowledge/clinical_display.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/knowledge/relevance_tables.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

class CertificateTextHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadClinicalDisplay().has_value());
    ASSERT_TRUE(loadClinicalMutex().has_value());
  }
  void TearDown() override {
    ASSERT_TRUE(loadClinicalDisplay().has_value());
    ASSERT_TRUE(loadClinicalMutex().has_value());
  }
};

struct Case {
  std::string in, want;
};

TEST_F(CertificateTextHelpersTest, LowerCaseKeepsStageNumerals) {
  Case cases[] = {
      {"Diabete Mellito tipo II", "diabete mellito tipo II"},
      {"Stadio IV", "stadio iv"},  // the stage word must already be in lower case
      {"grado ii", "grado ii"},
      {"tipo  II e grado\tIII", "tipo II e grado III"},
      {"Classe NYHA III, fase V", "classe nyha iii, fase V"},
      {"tipo IIa, stadio IVb", "tipo iia, stadio ivb"},  // a numeral inside a longer word is no numeral
      {"CITTÀ stadio I", "città stadio I"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(toLowerPreserveRoman(c.in), c.want) << c.in;
}

TEST_F(CertificateTextHelpersTest, CapitalizeFirstAndLabNames) {
  for (auto [in, want] : {std::pair{"à rischio", "À rischio"}, {"", ""}, {"ipertensione", "Ipertensione"},
                          {"1 episodio", "1 episodio"}, {"\xff" "abc", "\xff" "abc"}})
    EXPECT_EQ(capitalizeFirst(in), want) << in;
  for (auto [in, want] : {std::pair{"NT_PROBNP", "NT-proBNP"}, {"emoglobina_glicata", "emoglobina glicata"},
                          {"HbA1c", "HbA1c"}, {"egfr", "eGFR"}, {"Sodio_Urinario", "Sodio Urinario"}})
    EXPECT_EQ(labDisplayName(in), want) << in;
}

TEST_F(CertificateTextHelpersTest, NormalizePunctuation) {
  Case cases[] = {
      {"Cardiopatia ischemica. Esiti di intervento di.", "Cardiopatia ischemica."},
      {"Paziente affetto da.", "Paziente affetto."},
      {"insufficienza renale cronica stadio IV (eGFR 25)", "insufficienza renale cronica (eGFR 25)"},
      {"IRC stadio iii  (eGFR 40) e malattia renale cronica stadio V", "IRC  (eGFR 40) e malattia renale cronica stadio V"},
      {"Ipertensione ,  diabete ; obesità .", "Ipertensione,  diabete; obesità."},
      {"Diabete ( ) e gotta (),, dislipidemia, , BPCO", "Diabete  e gotta , dislipidemia, BPCO"},
      // A preposition and full stop that end well before the end of the text stay.
      {"Trattato con. Seguono altre note del referto", "Trattato con. Seguono altre note del referto"},
      {"Visita del. ", "Visita."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizePunctuation(c.in), c.want) << c.in;
}

TEST_F(CertificateTextHelpersTest, EponymsAndAcronymsKeepTheirWrittenForm) {
  Case cases[] = {
      {"morbo di parkinson e bpco", "morbo di Parkinson e BPCO"},
      {"parkinsonismo", "parkinsonismo"},
      {"bpco2", "BPCO2"},
      {"sindrome di sjögren, m. di guillain-barré", "sindrome di Sjögren, m. di Guillain-Barré"},
      {"hba1c 7,2%; nt-probnp", "HbA1c 7,2%; nt-probnp"},
      // Ordinary words that are also acronyms of the list stay as written.
      {"diagnosi di 3 anni fa, nodulo di 12 mm, pT2", "diagnosi di 3 anni fa, nodulo di 12 mm, pT2"},
      {"carcinoma pT2 N0, pt 14 sec", "carcinoma pT2 N0, PT 14 sec"},
      // A text whose lower case has another byte length is left alone.
      {"ẞ bpco", "ẞ bpco"},
  };
  for (const auto& c : cases) EXPECT_EQ(preserveMedicalEponyms(c.in), c.want) << c.in;
  EXPECT_EQ(replaceWholeWord("Bpco-bpco xbpco", "bpco", "BPCO"), "BPCO-BPCO xbpco");
  EXPECT_EQ(replaceWholeWord("fa fa", "fa", "FA"), "FA FA");  // the plain replacement knows no exceptions
  EXPECT_EQ(replaceWholeWord("testo", "", "X"), "testo");
}

// Official descriptions come in capitals; a label shows them as a sentence, names and codes kept.
TEST_F(CertificateTextHelpersTest, OfficialDescriptionsInSentenceCase) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"DIABETE MELLITO,TIPO II O NON SPECIFICATO,NON DEFINITO SE SCOMPENSATO",
       "Diabete mellito,tipo II o non specificato,non definito se scompensato"},
      {"VIRUS LINFOTROPO DELLE CELLULE T UMANE,TIPO I [HTLV-I]", "Virus linfotropo delle cellule T umane,tipo I [HTLV-I]"},
      {"INFEZIONE DA VIRUS DELLA IMMUNODEFICIENZA UMANA (HIV)", "Infezione da virus della immunodeficienza umana (HIV)"},
      {"MORBO DI HODGKIN,SCLEROSI NODULARE", "Morbo di Hodgkin,sclerosi nodulare"},
      {"QUADRIPLEGIA,C1 - C4,COMPLETA", "Quadriplegia,C1 - C4,completa"},
      // The hip is a word, whatever the acronym list says; an elided article is a word too, and
      // "I" as an article is no numeral.
      {"ARTROSI LOCALIZZATA PRIMARIA DELL'ANCA", "Artrosi localizzata primaria dell'anca"},
      {"ANCA A SCATTO", "Anca a scatto"},
      {"L'ARTO E I PIEDI", "L'arto e i piedi"},
      {"NEVRALGIA DEL TRIGEMINO, PIÙ RAMI", "Nevralgia del trigemino, più rami"},
      // Already written texts are not touched.
      {"Scompenso cardiaco NYHA III", "Scompenso cardiaco NYHA III"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(officialLabelSentenceCase(c.in), c.want) << c.in;
}

TEST_F(CertificateTextHelpersTest, ChronicConditions) {
  struct ChronicCase {
    std::string name, label;
    bool want;
  } cases[] = {
      {"non_in_elenco", "Bronchite cronica ostruttiva", true},
      {"non_in_elenco", "Diabete mellito", false},
      {"bpco", "Broncopneumopatia ostruttiva", true},  // listed in the chronic set
      {"non_in_elenco", "INSUFFICIENZA RENALE CRONICA", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isChronicCondition(c.name, c.label), c.want) << c.name << " " << c.label;
  testutil::WithDocument("clinical_mutex.json", "{not json", [](const jsondoc::Source& docs) {
    ASSERT_FALSE(loadClinicalMutex(docs).has_value());
    EXPECT_FALSE(isChronicCondition("bpco", "Broncopneumopatia ostruttiva"));
    EXPECT_TRUE(isChronicCondition("bpco", "Bronchite cronica"));
  });
}

// Valid UTF-8 in gives valid UTF-8 out, and an empty text stays empty.
TEST_F(CertificateTextHelpersTest, TextsStayValidUTF8) {
  for (std::string in : {"", "città à è ò ù. di.", "ẞ Stadio IV (eGFR 25) di.", "Çà, più tipo  II; ( ) ,, sjögren"}) {
    for (const std::string& out :
         {toLowerPreserveRoman(in), capitalizeFirst(in), normalizePunctuation(in), preserveMedicalEponyms(in)}) {
      EXPECT_TRUE(text::IsValidUTF8(out)) << in;
      if (in.empty()) {
        EXPECT_EQ(out, "");
      }
    }
  }
}

}  // namespace
}  // namespace breluna::engine
