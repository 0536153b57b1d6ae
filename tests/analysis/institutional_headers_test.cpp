#include "analysis/institutional_headers.h"

#include <gtest/gtest.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "parser/boilerplate.h"

namespace breluna::analysis {
namespace {

class InstitutionalHeadersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(CompileInstitutionalPatterns().has_value()); }
};

std::string Lines(const std::vector<std::string>& lines) { return text::Join(lines, "\n"); }

TEST_F(InstitutionalHeadersTest, LineClassification) {
  struct Case {
    std::string line;
    bool institutional;
  } cases[] = {
      {"", true},
      {"   \t", true},
      {"Tel. 0382 501111", true},
      {"Via Golgi 19, 27100 Pavia", true},
      {"27100 Pavia (PV)", true},
      {"www.ospedale.it", true},
      {"Pagina 1 di 3", true},
      {"Documento firmato digitalmente ai sensi della normativa vigente", true},
      {"AZIENDA SOCIO SANITARIA TERRITORIALE", true},
      {"RSSMRA50C52F205O", true},               // a fiscal code alone on its line
      {"rssmra50c52f205o", false},              // capitals only
      {"Cordiali saluti", true},
      {"Data dimissione: 14/02/2025", true},
      {"Data di dimissione: 14/02/2025", false},  // a clinical start wins
      {"Ricovero presso la Cardiologia dal 10/02/2025", false},
      {"ANAMNESI PATOLOGICA REMOTA", false},
      {"Diabete mellito tipo 2 in terapia insulinica.", false},
      {"Pressione arteriosa 150/90 mmHg, FC 78 bpm.", false},
      {"Mod. SDO_01", true},
      // The reader's letterhead and footer lines are the analysis's too: an OCR-read telephone,
      // a laboratory's method note, a lone signature, a legal notice.
      {"Tei. 0382 501111", true},
      {"Metodo: enzimatico colorimetrico", true},
      {"Dott. Bellini", true},
      {"Legge 675/1996 sulla riservatezza", true},
      // So are its clinical lines; and the analysis's own lines stay its own.
      {"Colesterolo HDL 45 mg/dL", false},
      {"Nata a Pavia il 12/03/1950", false},
      {"Archivio interno", true},
      {"Provenienza: domicilio", true},
  };
  for (const auto& c : cases) EXPECT_EQ(matchesInstitutional(c.line), c.institutional) << c.line;
  // One set: every line the reader calls letterhead, the analysis does too.
  for (const auto& c : cases)
    if (parser::MatchesInstitutionalLine(c.line) && !matchesClinical(c.line)) {
      EXPECT_TRUE(matchesInstitutional(c.line)) << c.line;
    }
}

// 35 letterhead lines then clinical text: the head takes 30 lines, the other 5 are an inner run
// of institutional lines and go too.
TEST_F(InstitutionalHeadersTest, HeadStopsAtThirtyLinesAndTheRestGoesAsARun) {
  std::string text;
  for (int i = 0; i < 35; ++i) text += Sprintf("Tel. 0382 5011%d\n", 10 + i);
  text += "Ricovero presso la Cardiologia per scompenso cardiaco.\nDiabete mellito tipo 2 in terapia insulinica.";
  EXPECT_EQ(stripInstitutionalHeaders(text),
            "Ricovero presso la Cardiologia per scompenso cardiaco.\nDiabete mellito tipo 2 in terapia insulinica.");
}

TEST_F(InstitutionalHeadersTest, Cases) {
  struct Case {
    std::string name;
    std::vector<std::string> in;
    std::string want;  // empty: the input unchanged
  } cases[] = {
      {"all institutional: unchanged",
       {"ASST PAVIA", "Via Golgi 19, 27100 Pavia", "Tel. 0382 501111", "", "www.asst-pavia.it", "Pagina 1 di 1",
        "Cordiali saluti", "", "Fax 0382 502222", "Il medico"},
       ""},
      {"two address lines in the body stay",
       {"Anamnesi: ipertensione arteriosa.", "Via Roma 10, Milano", "Via Verdi 2, Milano", "Diagnosi: scompenso."},
       "Anamnesi: ipertensione arteriosa.\nVia Roma 10, Milano\nVia Verdi 2, Milano\nDiagnosi: scompenso."},
      {"three institutional lines in the body go",
       {"Anamnesi: ipertensione arteriosa.", "Via Roma 10, Milano", "", "Tel. 02 123456", "Diagnosi: scompenso."},
       "Anamnesi: ipertensione arteriosa.\nDiagnosi: scompenso."},
      {"Anamnesi on the first line ends the head at once",
       {"Anamnesi: diabete.", "Terapia: metformina.", "Cordiali saluti", "Pagina 1 di 1"},
       "Anamnesi: diabete.\nTerapia: metformina."},
      {"carriage returns stay with their lines",
       {"ASST PAVIA\r", "Diagnosi: scompenso.\r", "Terapia: furosemide.\r"},
       "Diagnosi: scompenso.\r\nTerapia: furosemide."},
  };
  for (const auto& c : cases) {
    std::string in = Lines(c.in);
    EXPECT_EQ(stripInstitutionalHeaders(in), c.want.empty() ? in : c.want) << c.name;
  }
}

// The footer scan looks at the last 15 lines only: an institutional run above them stays in the
// body when it is short, and the 15 lines at the bottom go.
TEST_F(InstitutionalHeadersTest, FooterScanLooksAtTheLastFifteenLines) {
  std::vector<std::string> lines = {"Diagnosi: scompenso cardiaco.", "Pagina 1 di 2", "Pagina 2 di 2"};
  for (int i = 0; i < 15; ++i) lines.push_back("Cordiali saluti");
  EXPECT_EQ(stripInstitutionalHeaders(Lines(lines)), "Diagnosi: scompenso cardiaco.\nPagina 1 di 2\nPagina 2 di 2");
}

}  // namespace
}  // namespace breluna::analysis
