/*
 * Checks how a parsed file becomes the engine's document and how a document's record becomes JSON.
 * Each test fills a small struct by hand, passes it through one conversion and compares the fields
 * or text that come out. The fixture compiles the institutional patterns before the first test
 * runs, and the tests share no other state.
 */
#include "analysis/conversion.h"

#include <gtest/gtest.h>

#include "analysis/institutional_headers.h"
#include "engine/log_capture.h"

namespace breluna::analysis {
namespace {

class ConversionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(CompileInstitutionalPatterns().has_value()); }
};

// Diagnoses and lab row are the same for every type code, so a different outcome can come only
// from the code.
parser::CDA2Result LabCDA(std::string type) {
  parser::CDA2Result c;
  c.DocumentType = std::move(type);
  c.Diagnoses = {{"250.00", "Diabete"}, {"401.9", "Ipertensione"}, {"585.3", "IRC"}};
  c.Observations = {{"Creatinina", "2160-0", "1,4", "mg/dL", "H", "0.5", "1.2", "0.5-1.2"}};
  return c;
}

// Only the diagnoses depend on the type: 11502-2 and 26436-6 drop all 3 and log one line listing
// their codes, 34105-7 keeps 3 and logs nothing. The creatinine row survives in all cases.
TEST_F(ConversionTest, LaboratoryReportDiagnosesAreNotCarried) {
  struct Case {
    std::string type;
    size_t diagnoses;
    bool logged;
  } cases[] = {{"11502-2", 0, true}, {"26436-6", 0, true}, {"34105-7", 3, false}};
  for (const auto& c : cases) {
    // Declared inside the loop so that lines logged for one type are not counted for the next.
    testutil::LogLines log;
    parser::ParsedDocument d;
    d.NomeFile = "lab.pdf";
    d.CDA2 = LabCDA(c.type);
    engine::DocParsed p = parsedDocToDocParsed(d);
    EXPECT_EQ(p.CDA2Diagnoses.size(), c.diagnoses) << c.type;
    ASSERT_EQ(p.CDA2Labs.size(), 1u);
    EXPECT_EQ(p.CDA2Labs[0].Interp, "H");
    EXPECT_EQ(log.Count("[cda2] lab.pdf: 3 diagnosi strutturate IGNORATE (referto di laboratorio: quesito di "
                        "prescrizione, non asserzione): [250.00 401.9 585.3]"),
              c.logged ? 1 : 0)
        << c.type;
  }
}

TEST_F(ConversionTest, CDA2Narrative) {
  parser::CDA2Result c;
  c.Sections = {{"  Anamnesi ", "11329-0", " diabete tipo 2 \n"}, {"", "29548-5", "scompenso"}, {"Vuota", "x", "  "}};
  // Titles and bodies are trimmed, a section without a title is headed by its code, and one with a
  // blank body is left out.
  EXPECT_EQ(appendCDA2Narrative("Testo", c),
            "Testo\n\n=== CDA2 ===\n\nAnamnesi:\ndiabete tipo 2\n\n29548-5:\nscompenso\n");
  c.Sections = {{"Vuota", "x", " "}};
  EXPECT_EQ(appendCDA2Narrative("", c), "\n\n=== CDA2 ===\n");  // the heading stays
  // Unlike a list holding only blank sections, an empty list or an absent result adds no heading.
  c.Sections.clear();
  EXPECT_EQ(appendCDA2Narrative("Testo", c), "Testo");
  EXPECT_EQ(appendCDA2Narrative("Testo", std::nullopt), "Testo");
}

TEST_F(ConversionTest, FlagsAndCleanedText) {
  parser::ParsedDocument d;
  d.NomeFile = "scan.pdf";
  d.Formato = parser::FormatoFile::PDF_SCANSIONATO;
  d.Testo = "ASST PAVIA\nVia Golgi 19, 27100 Pavia\nTel. 0382 501111\nDiagnosi: scompenso cardiaco.";
  d.DataInaffidabile = d.SorgenteMillewin = d.SorgentePortale = true;
  engine::DocParsed p = parsedDocToDocParsed(d);
  EXPECT_TRUE(p.Scansionato);
  EXPECT_TRUE(p.GruppoScansione.empty());
  // The reader's judgement of the file's origin reaches the engine unchanged.
  EXPECT_TRUE(p.DataInaffidabile && p.SorgenteMillewin && p.SorgentePortale);
  EXPECT_EQ(p.Testo, "Diagnosi: scompenso cardiaco.");
  // The offset counts in the cleaned text, after the letterhead lines are gone; with no footer it
  // equals the text's length.
  EXPECT_EQ(p.FooterStart, static_cast<int>(p.Testo.size()));
  d.DataInaffidabile = d.SorgenteMillewin = false;
  p = parsedDocToDocParsed(d);
  EXPECT_FALSE(p.DataInaffidabile || p.SorgenteMillewin);
  EXPECT_TRUE(p.SorgentePortale);
  d.Formato = parser::FormatoFile::IMMAGINE;
  EXPECT_TRUE(parsedDocToDocParsed(d).Scansionato);
  d.Formato = parser::FormatoFile::PDF_NATIVO;
  EXPECT_FALSE(parsedDocToDocParsed(d).Scansionato);
}

TEST_F(ConversionTest, DocumentoInfoLeavesOutEmptyKeys) {
  DocumentoInfo d;
  d.DocID = "d0123456789ab";
  d.NomeFile = "a.pdf";
  Json j = ToJson(d);
  for (const char* k : {"authority_weight", "data_documento", "errore", "escluso_motivo"}) EXPECT_FALSE(j.contains(k)) << k;
  std::vector<std::string> keys;
  for (const auto& [k, _] : j.items()) keys.push_back(k);
  // The order is compared too: doc_id comes before nome_file and tipo_referto before fonte, so
  // keys must keep insertion order, not alphabetical.
  EXPECT_EQ(keys, (std::vector<std::string>{"doc_id", "nome_file", "tipo_referto", "fonte", "dimensione_mb", "valido",
                                            "testo_len", "formato_file", "da_convertire", "has_cda2", "escluso"}));
  d.DataDocumento = "10/03/2025";
  d.EsclusoMotivo = "duplicato di b.pdf";
  d.AuthorityWeight = 1.5;
  j = ToJson(d);
  EXPECT_EQ(j["data_documento"], "10/03/2025");
  EXPECT_EQ(j["escluso_motivo"], "duplicato di b.pdf");
  EXPECT_EQ(j["authority_weight"], 1.5);
}

}  // namespace
}  // namespace breluna::analysis
