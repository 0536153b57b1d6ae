#include "engine/tagging/ordernote_hypothesis.h"

#include <gtest/gtest.h>

#include "analysis/conversion.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/start_with_document.h"
#include "engine/log_capture.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/tagging/metatag.h"
#include "parser/parse_file.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

ClinicalTag Quesito(std::string nome, std::string note = "") {
  ClinicalTag t;
  t.Categoria = "quesito";
  t.Nome = nome;
  t.Valore = nome;
  t.Contesto = note.empty() ? nome : note;
  t.Sorgente = "impegnativa.xml";
  t.Sezione = "CDA2-orderNote";
  return t;
}
ClinicalTag Lab(std::string nome, std::string valore, std::string interp, std::string file = "lab.pdf") {
  ClinicalTag t;
  t.Categoria = "lab_fuori_range";
  t.Nome = std::move(nome);
  t.Valore = std::move(valore);
  t.Interp = std::move(interp);
  t.Sorgente = std::move(file);
  return t;
}
ClinicalTag Tag(std::string cat, std::string nome, std::string valore = "") {
  ClinicalTag t;
  t.Categoria = std::move(cat);
  t.Nome = std::move(nome);
  t.Valore = std::move(valore);
  return t;
}

class OrderNoteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(OrderNoteTest, HypothesesArePromotedOnlyWithIndependentLaboratoryConfirmation) {
  const ClinicalTag tsh = Lab("TSH", "0,01", "L", "a.pdf");
  const ClinicalTag ft4 = Lab("FT4", "2,9", "H", "b.pdf");
  struct Case {
    const char* what;
    std::vector<ClinicalTag> tags;
    std::string promoted;  // the Contesto of the one promoted tag, "" = none
    std::string log;       // a fragment of the one order-note line, "" = no line at all
  };
  Case cases[] = {
      {"two analytes out of range",
       {Quesito("ipertiroidismo"), tsh, ft4},
       "Quesito impegnativa: ipertiroidismo — conferme: TSH 0,01 (L); FT4 2,9 (H)",
       "[cda2] orderNote \"ipertiroidismo\": condizione ipertiroidismo CORROBORATA a livello paziente da: TSH 0,01 (L); "
       "FT4 2,9 (H) — proposta (non pre-selezionata)"},
      {"a contradicting therapy wins over the confirmations",
       {Quesito("ipertiroidismo"), tsh, ft4, Tag("terapia", "eutirox", "Eutirox 50")},
       "",
       "condizione ipertiroidismo CONTRADDETTA dalla terapia (eutirox) — scartata (contro-indizio > conferme)"},
      {"the same analyte in two reports counts once",
       {Quesito("ipertiroidismo"), tsh, Lab("tsh_reflex", "0,02", "L", "c.pdf")},
       "",
       "condizione ipertiroidismo con 1 conferme (lab=true) — scartata («se dubbi meglio evitare un falso»)"},
      {"drugs alone never suffice",
       {Quesito("diabete_tipo2"), Tag("terapia", "ipoglicemizzante", "metformina"), Tag("terapia", "insulina", "insulina"),
        Tag("terapia", "ipoglicemizzante", "metformina 500")},
       "",
       "condizione diabete_tipo2 con 2 conferme (lab=false)"},
      {"a condition without laboratory confirmations is never promoted",
       {Quesito("demenza"), Lab("MMSE", "18", "L"), Lab("glicemia", "300", "HH")},
       "",
       "condizione demenza con 0 conferme (lab=false)"},
      {"a condition a report asserts stays as it is, silently",
       {Quesito("ipertiroidismo"), tsh, ft4, Tag("condizione", "ipertiroidismo")},
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::LogLines logs;
    std::vector<ClinicalTag> out = resolveOrderNoteHypotheses(c.tags);
    if (c.promoted.empty()) {
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].Categoria, "condizione");
      EXPECT_EQ(out[0].Contesto, c.promoted);
      EXPECT_EQ(out[0].Sezione, "CDA2-orderNote");
      EXPECT_EQ(out[0].Sorgente, "impegnativa.xml");
    }
    std::vector<std::string> lines;
    for (const auto& l : logs.Lines())
      if (l.find("orderNote") != std::string::npos) lines.push_back(l);
    if (c.log.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(c.log), std::string::npos) << lines[0];
    }
  }
}

TEST_F(OrderNoteTest, HypothesesAreWeighedInNameOrderAndThePromotedOneReachesTheProfile) {
  testutil::LogLines logs;
  std::vector<ClinicalTag> tags = {Quesito("ipotiroidismo"), Quesito("gotta"), Quesito("ipotiroidismo", "altra nota")};
  EXPECT_TRUE(resolveOrderNoteHypotheses(tags).empty());
  std::vector<std::string> lines;
  for (const auto& l : logs.Lines())
    if (l.find("orderNote") != std::string::npos) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);  // one per name, with the first note of that name
  EXPECT_NE(lines[0].find("\"gotta\": condizione gotta"), std::string::npos);
  EXPECT_NE(lines[1].find("\"ipotiroidismo\": condizione ipotiroidismo"), std::string::npos);

  ClinicalProfile p = BuildProfile({Quesito("ipertiroidismo"), Lab("TSH", "0,01", "L"), Lab("FT4", "2,9", "H")}, Now());
  ASSERT_EQ(p.Condizioni.size(), 1u);
  EXPECT_EQ(p.Condizioni[0].Nome, "ipertiroidismo");
  EXPECT_TRUE(p.FilteredConds.empty());
}

TEST_F(OrderNoteTest, OrderNoteTagsQuoteTheNoteAsWritten) {
  DocParsed doc;
  doc.NomeFile = "impegnativa.pdf";
  doc.TipoReferto = "Referto di Laboratorio";
  doc.DataDocumento = *MakeDate(2025, 9, 15);
  doc.OrderNotes = {"  Controllo IPERTIROIDISMO  ", "sospetto ipertiroidismo", "   ",
                    "Quesito: controllo funzione renale e compenso glicemico"};
  std::vector<ClinicalTag> tags = orderNoteTags(doc);
  ASSERT_EQ(tags.size(), 1u);
  const ClinicalTag& t = tags[0];
  EXPECT_EQ(t.Categoria, "quesito");
  EXPECT_EQ(t.Nome, "ipertiroidismo");
  EXPECT_EQ(t.Contesto, "  Controllo IPERTIROIDISMO  ");
  EXPECT_EQ(t.Sezione, "CDA2-orderNote");
  EXPECT_EQ(t.Data, doc.DataDocumento);
  EXPECT_EQ(t.DocDate, doc.DataDocumento);
  EXPECT_EQ(t.TipoReferto, "Referto di Laboratorio");
  EXPECT_EQ(t.TipoSorgente, classifyDocSource(doc.TipoReferto));
}

// The laboratory report of the demonstration patient carries an order note that names no
// condition: no hypothesis, and nothing to weigh.
TEST_F(OrderNoteTest, DemonstrationOrderNoteNamesNoCondition) {
  auto read = parser::ParseFile(testutil::SourceDir() +
                                "/demo/Referti demo/VRDNNA50C52F205O_referto_laboratorio_fse_2025-09-15.pdf");
  ASSERT_TRUE(read);
  DocParsed doc = analysis::parsedDocToDocParsed(*read);
  ASSERT_EQ(doc.OrderNotes.size(), 1u);
  EXPECT_TRUE(orderNoteTags(doc).empty());
  testutil::LogLines logs;
  EXPECT_TRUE(resolveOrderNoteHypotheses(TagDocument(doc)).empty());
  EXPECT_FALSE(logs.Any("] orderNote \""));
}

TEST(LabFuoriRangeInterp, OutOfRangeCodes) {
  for (const char* code : {"H", "L", "A", "HH", " ll ", "n+"}) EXPECT_TRUE(labFuoriRangeInterp(code)) << code;
  for (const char* code : {" n ", "N", "", "   "}) EXPECT_FALSE(labFuoriRangeInterp(code)) << code;
}

TEST_F(OrderNoteTest, ShippedTablesAndMalformedDocuments) {
  EXPECT_EQ(orderNoteCorroborazioni.size(), 12u);
  EXPECT_EQ(orderNoteFarmaci.size(), 7u);
  EXPECT_TRUE(orderNoteFarmaci.at("celiachia").empty());
  EXPECT_EQ(orderNoteFarmaciIncompatibili.size(), 2u);
  testutil::ExpectStartStops("ordernote_corroboration.json", {
      {R"({"corroborazioni": {"gotta": "acido urico"}})",
       "ordernote_corroboration.json: corroborazioni.gotta: attesa una lista"},
      {R"({"farmaci": ["metformina"]})", "ordernote_corroboration.json: farmaci: atteso un oggetto"},
      {R"({"farmaci_incompatibili": {"ipotiroidismo": [1]}})",
       "ordernote_corroboration.json: farmaci_incompatibili.ipotiroidismo: attesa una lista di testi"},
      {R"({"corroborazioni": )", "ordernote_corroboration.json: "},
  }, [] { return orderNoteCorroborazioni.empty(); });
}

}  // namespace
}  // namespace breluna::engine
