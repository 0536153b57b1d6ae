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

// What a table, a diary or the text recognition leaves in a report's lines, against the short
// findings and figures that only look alike.
TEST(RowsAndSmudges, NeitherIsAFinding) {
  struct Case {
    const char* line;
    bool row, smudge;
  } cases[] = {
      {"02/12/2025 | crisi con clonie all'emivolto | 2 minuti", true, false},
      {"21.12.25 crisi notturna con morso della lingua", true, false},
      {"data\tsintomo\tdurata", true, false},
      {"ii ~ l' rn ,. tl ^^ :: ll", false, true},
      {"rn ll tl ii", false, true},
      {"4/5 ai flessori dell'anca, 3/5 alla dorsiflessione", false, false},
      {"OS 4/10", false, false},
      {"MV presente, FC 72", false, false},
      {"addome trattabile, non dolente", false, false},
      {"e di lato a dx", false, false},
      {"mucosite G2", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looksLikeTableRow(c.line), c.row) << c.line;
    EXPECT_EQ(looksLikeOcrResidue(c.line), c.smudge) << c.line;
  }
}

TEST(NormalizeSignFrase, CollapsesCutsAndTrims) {
  std::string w99 = std::string(99, 'a');
  std::string long150 = w99 + " " + std::string(19, 'b') + ", " + std::string(29, 'c');  // a comma at 119
  ASSERT_EQ(long150.size(), 150u);
  std::string noClause = std::string(100, 'a') + " " + std::string(49, 'b');  // blanks only
  std::string accents = std::string(29, 'a') + "è, " + std::string(100, 'b');  // a comma after 30 characters
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  soffio\n\tsistolico   2/6 ,; ", "soffio sistolico 2/6"},
      {long150, w99 + " " + std::string(19, 'b')},  // cut before the comma at 119
      {noClause, ""},                               // no clause ends: no phrase cut inside one
      {std::string(130, 'x'), ""},
      {accents, ""},  // 30 characters, too few to keep
      {std::string(31, 'a') + ", " + std::string(100, 'b'), std::string(31, 'a')},
      {" , ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeSignFrase(c.in), c.want) << c.in;
}

// A shortened excerpt ends where a clause ends, never inside a word, a figure with its unit or a
// bracket; the near miss is the long excerpt that still gets shortened, at its last clause end.
TEST(CutExcerptAtClause, EndsOnlyWhereAClauseEnds) {
  struct Case {
    const char* excerpt;
    size_t maxRunes, minRunes;
    const char* want;
  } cases[] = {
      {"Andatura a base allargata, percorre circa 80 m con deambulatore", 100, 10,
       "Andatura a base allargata, percorre circa 80 m con deambulatore"},
      {"Andatura a base allargata, percorre circa 80 m con deambulatore", 45, 10, "Andatura a base allargata"},
      // The comma inside the bracket and the decimal comma end no clause.
      {"Cicatrice chirurgica in sede lombare (L4-L5, L5-S1) ben consolidata, dolorabile", 60, 10, ""},
      {"Emisindrome sensitiva sinistra (arto superiore, volto), Barthel 70", 60, 10,
       "Emisindrome sensitiva sinistra (arto superiore, volto)"},
      {"Circonferenza del polpaccio 38,5 cm a destra, 36 cm a sinistra", 40, 10, ""},
      {"Ipotrofia del quadricipite destro e del polpaccio omolaterale", 40, 10, "Ipotrofia del quadricipite destro"},
      // The kept start must hold its head.
      {"Edemi declivi, improntabili fino al terzo medio della gamba bilateralmente", 40, 20, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(CutExcerptAtClause(c.excerpt, c.maxRunes, c.minRunes)), c.want) << c.excerpt;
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
