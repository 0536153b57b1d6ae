#include "engine/tagging/obiettivita_signs.h"

#include <gtest/gtest.h>

#include "analysis/conversion.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/start_with_document.h"
#include "parser/parse_file.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

DocParsed Doc(std::string file, std::string text, std::string tipo = "Visita Cardiologica") {
  DocParsed d;
  d.NomeFile = std::move(file);
  d.Testo = std::move(text);
  d.TipoReferto = std::move(tipo);
  d.DataDocumento = *MakeDate(2025, 3, 18);
  return d;
}

// The finding's date as its JSON form writes it: "" for null.
std::string DataOf(const RepertoEO& r) {
  Json j = ToJson(r).at("data");
  return j.is_null() ? "" : j.get<std::string>();
}

class ObiettivitaSignsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(ObiettivitaSignsTest, SignsInTheOrderOfSystemsAndPatternsEachPhraseOnce) {
  ASSERT_EQ(obiettivitaSigns.size(), 7u);
  size_t patterns = 0;
  for (const auto& a : compiledObiettivitaSigns()) patterns += a.Compiled.size();
  EXPECT_EQ(patterns, 56u);

  std::vector<DocParsed> docs = {
      Doc("visita.pdf", "Toni cardiaci ritmici, soffio sistolico 2/6. Torace chiaro. Non edemi declivi."),
      Doc("controllo.pdf", "Ripete: NON EDEMI DECLIVI.\nAddome trattabile, non dolente."),
  };
  std::vector<RepertoEO> got = ExtractObiettivitaSignsVerbatim(docs);
  // The bare «edemi declivi» stands only inside «Non edemi declivi», denied: the whole phrase is
  // quoted, the bare one never.
  struct Want {
    const char *testo, *apparato, *sorgente;
  } want[] = {
      {"soffio sistolico 2/6", "cardiovascolare", "visita.pdf"},
      {"Toni cardiaci ritmici, soffio sistolico 2/6", "cardiovascolare", "visita.pdf"},
      {"Non edemi declivi", "cardiovascolare", "visita.pdf"},
      {"Torace chiaro", "respiratorio", "visita.pdf"},
      {"Addome trattabile, non dolente", "addominale", "controllo.pdf"},
  };
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Testo, want[i].testo) << i;
    EXPECT_EQ(got[i].Apparato, want[i].apparato) << i;
    EXPECT_EQ(got[i].Sorgente, want[i].sorgente) << i;
    EXPECT_EQ(got[i].TipoReferto, "Visita Cardiologica");
    EXPECT_EQ(DataOf(got[i]), "2025-03-18T00:00:00Z");
  }
}

// A sign the report writes of a relative or only expects is no finding of the patient; the
// same phrase written of the patient in a later report is quoted from that report.
TEST_F(ObiettivitaSignsTest, OnlyTheSignsTheReportGivesThePatient) {
  auto quoted = [](const std::vector<DocParsed>& docs) {
    std::vector<std::string> out;
    for (const auto& r : ExtractObiettivitaSignsVerbatim(docs)) out.push_back(r.Testo + " @ " + r.Sorgente);
    return out;
  };
  using Quoted = std::vector<std::string>;
  EXPECT_EQ(quoted({Doc("visita.pdf", "Anamnesi familiare: il padre portatore di protesi valvolare con soffio sistolico 3/6.")}),
            Quoted{});
  EXPECT_EQ(quoted({Doc("visita.pdf", "Da valutare turgore giugulare al prossimo controllo.")}), Quoted{});
  EXPECT_EQ(quoted({Doc("visita.pdf", "Anamnesi familiare: la madre con edemi declivi."),
                    Doc("controllo.pdf", "Oggi edemi declivi. Soffio sistolico 3/6 al focolaio aortico.")}),
            (Quoted{"Soffio sistolico 3/6 al focolaio aortico @ controllo.pdf", "edemi declivi @ controllo.pdf"}));
}

TEST_F(ObiettivitaSignsTest, WhichDocumentsAreReadAndHowTheyAreLabelled) {
  const std::string sign = "Torace chiaro.";
  DocParsed gp = Doc("export_mmg.txt", sign, "Visita");
  gp.SorgenteMillewin = true;
  DocParsed gpFolder = Doc("export_mmg2.txt", sign, "Cartella Clinica MMG");
  gpFolder.SorgenteMillewin = true;
  DocParsed portal = Doc("portale_inps.pdf", sign, "Verbale");
  portal.SorgentePortale = true;
  struct Case {
    DocParsed doc;
    std::string tipo, data;  // "" tipo: nothing found
  } cases[] = {
      {gp, "Cartella clinica MMG", ""},
      {gpFolder, "", ""},
      {portal, "Portale invalidita'", "2025-03-18T00:00:00Z"},
      {Doc("certificato_inps.pdf", sign), "", ""},
      {Doc("scheda.pdf", sign, "Documento Identificativo"), "", ""},
      {Doc("visita.pdf", "   \n"), "", ""},
      {Doc("visita.pdf", sign), "Visita Cardiologica", "2025-03-18T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc.NomeFile + " " + c.doc.TipoReferto);
    std::vector<RepertoEO> got = ExtractObiettivitaSignsVerbatim({c.doc});
    if (c.tipo.empty()) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].TipoReferto, c.tipo);
    EXPECT_EQ(DataOf(got[0]), c.data);
  }
}

TEST(NormalizeSignFrase, CollapsesCutsAndTrims) {
  std::string w99 = std::string(99, 'a');
  std::string long150 = w99 + " " + std::string(19, 'b') + ", " + std::string(29, 'c');  // blanks at 99 and 120
  ASSERT_EQ(long150.size(), 150u);
  std::string at100 = std::string(100, 'a') + " " + std::string(49, 'b');  // last blank before 120 at 100
  std::string noBlank = std::string(130, 'x');
  std::string accents = std::string(29, 'a') + "è" + std::string(100, 'b');  // 130 characters, no blank
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  soffio\n\tsistolico   2/6 ,; ", "soffio sistolico 2/6"},
      {at100, std::string(100, 'a')},
      {long150, w99 + " " + std::string(19, 'b')},  // cut before the blank at 120, then ", " goes
      {noBlank, std::string(30, 'x')},
      {accents, std::string(29, 'a') + "è"},  // 30 characters, the two-byte one whole
      {std::string(31, 'a') + " " + std::string(100, 'b'), std::string(31, 'a')},
      {std::string(30, 'a') + " " + std::string(100, 'b'), std::string(30, 'a')},  // a blank at 30 is too early
      {" , ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeSignFrase(c.in), c.want) << c.in;
}

// The written cardiology visit of the demonstration patient quotes its heart murmur.
TEST_F(ObiettivitaSignsTest, DemonstrationCardiologyVisit) {
  auto read = parser::ParseFile(testutil::SourceDir() + "/demo/Referti demo/visita_cardiologica.docx");
  ASSERT_TRUE(read);
  std::vector<RepertoEO> got = ExtractObiettivitaSignsVerbatim({analysis::parsedDocToDocParsed(*read)});
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(got[0].Testo.starts_with("soffio olosistolico 2/6")) << got[0].Testo;
  EXPECT_EQ(got[0].Apparato, "cardiovascolare");
  EXPECT_EQ(got[0].Sorgente, "visita_cardiologica.docx");
}

TEST_F(ObiettivitaSignsTest, MalformedDocumentOrPatternStopsTheStart) {
  testutil::ExpectStartStops("obiettivita_signs.json", {
      {R"({"apparati": )", "obiettivita_signs.json: "},
      {R"({"apparati": {"nome": "cute"}})", "obiettivita_signs.json: apparati: attesa una lista"},
      {R"({"apparati": [{"nome": "cute", "patterns": "cute fredda"}]})",
       "obiettivita_signs.json: apparati.patterns: attesa una lista"},
      {R"({"apparati": [{"nome": "cute", "patterns": ["(?i)\\bcute\\s+(fredda"]}]})",
       "obiettivita_signs cute: pattern \"(?i)\\\\bcute\\\\s+(fredda\": missing ): (?i)\\bcute\\s+(fredda"},
  }, [] { return obiettivitaSigns.empty(); });
}

}  // namespace
}  // namespace breluna::engine
