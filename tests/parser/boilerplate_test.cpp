#include "parser/boilerplate.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::parser {
namespace {

std::string lines(const std::vector<std::string>& ls) { return text::Join(ls, "\n"); }

TEST(Boilerplate, InstitutionalAndClinicalLines) {
  struct Case {
    std::string line;
    bool institutional;
  } cases[] = {
      {"", true},
      {"   \t", true},
      {"Tel. 040 399 1111", true},
      {"Via Roma 12, 34100 Trieste", true},
      {"34149 Trieste (TS)", true},
      {"P.IVA 01234567890", true},
      {"AZIENDA SANITARIA UNIVERSITARIA", true},
      {"SOC Medicina Interna", true},
      {"Via Roma 12, 34100 Trieste", true},
      {"Pagina 1 di 3", true},
      {"Copia del referto firmato digitalmente da Dott. Rossi", true},
      {"Referto firmato digitalmente da Dott. Rossi", false},  // opens with a clinical word
      {"-----", true},
      // Clinical lines win over the letterhead patterns that also match them.
      {"ANAMNESI", false},
      {"Diagnosi: cardiopatia ischemica", false},
      {"Glicemia 98 mg/dL", false},
      {"Il paziente riferisce dolore toracico da due giorni.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesInstitutionalLine(c.line), c.institutional) << "[" << c.line << "]";
}

TEST(Boilerplate, HeaderFooterAndMiddleRuns) {
  std::vector<std::string> thirtyOne;
  for (int i = 0; i < 31; ++i) thirtyOne.push_back("Via Roma " + std::to_string(1000 + i) + ", Trieste");
  std::vector<std::string> withBody = thirtyOne;
  withBody.insert(withBody.end(), {"Il paziente presenta dolore toracico.", "Buon compenso emodinamico."});

  std::vector<std::string> twenty(20, "Piazza Ospitale 1, Trieste");

  struct Case {
    std::string name, in, want;
  } cases[] = {
      // Line 31 is letterhead too: it is judged with the middle, where a run of one stays.
      {"thirty letterhead lines", lines(withBody),
       "Via Roma 1030, Trieste\nIl paziente presenta dolore toracico.\nBuon compenso emodinamico."},
      {"all institutional is not emptied", lines(twenty), lines(twenty)},
      {"two blank lines kept", "Anamnesi: nulla.\n\n\nEsame obiettivo nella norma.",
       "Anamnesi: nulla.\n\n\nEsame obiettivo nella norma."},
      {"three blank lines dropped", "Anamnesi: nulla.\n\n\n\nEsame obiettivo nella norma.",
       "Anamnesi: nulla.\nEsame obiettivo nella norma."},
      {"signature notice at the end",
       "Anamnesi: ipertensione.\nDiagnosi: cardiopatia.\nCopia del referto firmato digitalmente da Mario Bianchi\n"
       "Via Roma 1, Trieste\n\n",
       "Anamnesi: ipertensione.\nDiagnosi: cardiopatia."},
      {"telephone inside a sentence", "Per informazioni chiamare tel. 040 399 5555 entro le 12.",
       "Per informazioni chiamare  entro le 12."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanBoilerplate(c.in), c.want) << c.name;
}

TEST(Boilerplate, LeafletEndsAtDiagnosisLine) {
  std::string in = lines({
      "Verbale di pronto soccorso",
      "Paziente giunto per trauma cranico minore.",
      "Foglio informativo per il paziente",
      "In caso di vomito ripetuto tornare in pronto soccorso.",
      "Evitare sforzi nelle prime 24 ore.",
      "Diagnosi: trauma cranico non commotivo.",
      "Prognosi 3 giorni.",
  });
  EXPECT_EQ(StripInformationalSections(in), lines({
                                                "Verbale di pronto soccorso",
                                                "Paziente giunto per trauma cranico minore.",
                                                "Diagnosi: trauma cranico non commotivo.",
                                                "Prognosi 3 giorni.",
                                            }));
  // Without an end marker the leaflet runs to the end; a text that would be left empty stays.
  EXPECT_EQ(StripInformationalSections("Referto.\nNorme comportamentali\nriposo"), "Referto.");
  EXPECT_EQ(StripInformationalSections("Norme comportamentali\nriposo"), "Norme comportamentali\nriposo");
}

TEST(Boilerplate, HeaderKeptApart) {
  struct Case {
    std::string name, in;
    size_t wantLen;
  } cases[] = {
      {"short text is its own header", std::string(1500, 'a'), 1500},
      {"cut at the last line feed in the first 2000", std::string(1990, 'a') + "\n" + std::string(509, 'b'), 1990},
      {"no line feed: the first 2000 bytes", std::string(2500, 'a'), 2000},
      {"line feed at byte 0 only", "\n" + std::string(2499, 'a'), 2000},
  };
  for (const auto& c : cases) EXPECT_EQ(PulisciConservandoIntestazione(c.in).header.size(), c.wantLen) << c.name;

  // The header is never cut inside a character.
  std::string accented = std::string(1999, 'a') + "è" + std::string(600, 'b');
  EXPECT_EQ(PulisciConservandoIntestazione(accented).header, std::string(1999, 'a'));
}

TEST(Boilerplate, CleanedTextOfAReport) {
  std::string in = lines({
      "AZIENDA SANITARIA UNIVERSITARIA GIULIANO ISONTINA",
      "Via Giovanni Sai 1, Trieste",
      "Tel. 040 3991111",
      "VISITA CARDIOLOGICA",
      "Anamnesi: ipertensione arteriosa.",
      "Conclusioni: cardiopatia ipertensiva.",
      "Documento firmato digitalmente ai sensi della normativa vigente",
      "Pagina 1 di 1",
  });
  CleanedText c = PulisciConservandoIntestazione(in);
  // The title in capitals reads as letterhead and stays only in the header.
  EXPECT_EQ(c.text, "Anamnesi: ipertensione arteriosa.\nConclusioni: cardiopatia ipertensiva.");
  EXPECT_EQ(c.header, in);
}

}  // namespace
}  // namespace breluna::parser
