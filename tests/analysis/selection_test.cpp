/*
 * Checks how a folder of medical documents is tested for belonging to one patient, and how scanned
 * pages are joined into whole documents. The first test feeds small name-and-text inputs to
 * CheckCFCoerenza and compares the chosen patient, the warnings and the suspect files. The second
 * hands MergeScannedPages a shuffled mix of documents and pins down the order of the result and
 * where each merged field comes from. The tests share only the builders and codes below, and both
 * run on the started-engine fixture.
 */
#include "analysis/selection.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/started_engine.h"

namespace breluna::analysis {
namespace {

using engine::DocParsed;
using SelectionTest = testutil::StartedEngineIn2026;

// Codes with a valid check character.
constexpr const char* kAnna = "VRDNNA50C52F205O";
// Sorts before kAnna byte by byte (B before V), which is why this code wins the tie in the
// equal-counts case.
constexpr const char* kLuca = "BNCLCU75B10L219M";
constexpr const char* kDoctor = "NRILCU60M05F205F";

Time Day(int y, int m, int d) { return MakeDate(y, m, d).value(); }

// The default date is the zero Time, which stands for a document without a date.
DocParsed Doc(std::string nome, std::string tipo, std::string testo, Time data = {}, double mb = 0.5) {
  DocParsed d;
  d.NomeFile = std::move(nome);
  d.TipoReferto = std::move(tipo);
  d.Testo = std::move(testo);
  d.DataDocumento = data;
  d.DimensioneMB = mb;
  return d;
}

DocInput Input(std::string name, std::string text = "", std::vector<std::string> medici = {}) {
  return {std::move(name), std::move(text), std::move(medici)};
}

TEST_F(SelectionTest, CoherenceOfAFolder) {
  const std::string anna = kAnna, luca = kLuca, doc = kDoctor;
  // File-name mismatches warn once per file, text mismatches once per foreign code: two files
  // named with Luca's code give 2 warnings, while two texts quoting it give 1, though both files
  // are listed as suspect either way.
  struct Case {
    const char* what;
    std::vector<DocInput> docs;
    std::string patient;
    size_t warnings;
    // Compared as a vector, so the order matters too: suspects are expected in input order.
    std::vector<std::string> suspect;
  } cases[] = {
      {"no code at all", {Input("a.pdf", "testo"), Input("b.pdf")}, "", 0, {}},
      {"one patient", {Input(anna + "_a.pdf"), Input("b.pdf", "Paziente " + anna)}, anna, 0, {}},
      {"another patient in two file names",
       {Input(anna + "_a.pdf"), Input(anna + "_b.pdf"), Input(anna + "_c.pdf"), Input(luca + "_d.pdf"), Input(luca + "_e.pdf")},
       anna, 2, {luca + "_d.pdf", luca + "_e.pdf"}},
      {"another patient in two texts",
       {Input(anna + "_a.pdf"), Input(anna + "_b.pdf"), Input(anna + "_c.pdf"), Input("d.pdf", "cf " + luca),
        Input("e.pdf", "cf " + luca)},
       anna, 1, {"d.pdf", "e.pdf"}},
      {"a name already warned is not warned again from a text",
       {Input(anna + "_a.pdf"), Input(anna + "_b.pdf"), Input(anna + "_x.pdf"), Input(luca + "_c.pdf", "cf " + luca)}, anna, 1,
       {luca + "_c.pdf"}},
      {"equal counts: byte order", {Input("a.pdf", luca), Input("b.pdf", anna)}, luca, 1, {"b.pdf"}},
      {"a doctor's code counts for no document",
       {Input("a.pdf", "Dott. " + doc + " paziente " + luca, {doc}), Input("b.pdf", "firma " + doc)}, luca, 0, {}},
  };
  for (const auto& c : cases) {
    CFCoerenzaResult r = CheckCFCoerenza(c.docs);
    EXPECT_EQ(r.CFPaziente, c.patient) << c.what;
    EXPECT_EQ(r.Avvisi.size(), c.warnings) << c.what;
    EXPECT_EQ(r.Coerente, c.warnings == 0) << c.what;
    EXPECT_EQ(r.FileSospetti, c.suspect) << c.what;
    EXPECT_EQ(r.Documenti.size(), c.docs.size()) << c.what;
  }

  // The two warnings word the file name with %q; only the file-name one says "nel nome".
  CFCoerenzaResult r = CheckCFCoerenza(
      {Input(anna + "_a.pdf"), Input(anna + "_b.pdf"), Input(luca + "_c\".pdf"), Input("d.pdf", "e " + doc)});
  // Must stop the test on failure, because the lines below index both warnings.
  ASSERT_EQ(r.Avvisi.size(), 2u);
  EXPECT_EQ(r.Avvisi[0], "ATTENZIONE: il file \"" + luca + "_c\\\".pdf\" contiene nel nome un CF diverso (" + luca +
                             ") dal paziente principale (" + anna +
                             "). Sembra il referto di un ALTRO paziente: verificalo e rimuovilo prima di procedere.");
  // The doctor's code is reported here because this input names no doctors; in the table the same
  // code is passed in medici and raises nothing.
  EXPECT_EQ(r.Avvisi[1], "Nel documento \"d.pdf\" trovato CF " + doc + " diverso dal paziente (" + anna +
                             "). Verificare se è del medico firmante o di un altro paziente.");
  EXPECT_EQ(r.Documenti[2].CFDaNome, luca);
  // The exact comparison also proves that a code missing from the file name leaves no key in the
  // JSON.
  EXPECT_EQ(ToJson(r.Documenti[3]), Json({{"nome_file", "d.pdf"}, {"cf_da_testo", {doc}}}));
}

TEST_F(SelectionTest, ScannedPagesMergeByGroupAfterTheOtherDocuments) {
  auto page = [](std::string nome, std::string gruppo, std::string tipo, Time data, std::string fonte) {
    DocParsed d = Doc(std::move(nome), std::move(tipo), "testo " + nome, data, 0.25);
    d.Scansionato = true;
    d.GruppoScansione = std::move(gruppo);
    d.Fonte = std::move(fonte);
    d.Formato = parser::FormatoFile::IMMAGINE;
    return d;
  };
  DocParsed loose = Doc("sciolta.png", "", "");
  loose.Scansionato = true;  // a scan without a group stays as it is
  // Pages and groups are deliberately out of order: g2 opens the list and g1 arrives as c, a, b,
  // so input order alone can't produce the expected result.
  std::vector<DocParsed> docs{page("p3.png", "g2", "", {}, ""),
                              Doc("u1.pdf", "Visita", ""),
                              page("c.png", "g1", "Documento Sanitario", Day(2025, 3, 1), ""),
                              page("a.png", "g1", "", Day(2025, 4, 1), "ASL"),
                              loose,
                              page("b.png", "g1", "Visita neurologica", Day(2025, 2, 1), "Ospedale"),
                              page("p1.png", "g2", "", {}, "")};
  auto out = MergeScannedPages(docs);
  std::vector<std::string> names;
  for (const auto& d : out) names.push_back(d.NomeFile);
  // Unmerged documents keep their input order and come first; the merged ones follow by group
  // name, g1 before g2.
  EXPECT_EQ(names, (std::vector<std::string>{"u1.pdf", "sciolta.png", "Scansione_g1.pdf", "Scansione_g2.pdf"}));
  const DocParsed& g1 = out[2];
  EXPECT_EQ(g1.Testo, "testo a.png\ntesto b.png\ntesto c.png");
  // Page a has no type, so the next page in name order, b, supplies it, ahead of c, which came
  // first in the input.
  EXPECT_EQ(g1.TipoReferto, "Visita neurologica");
  // The earliest of the three page dates: 1 February, against 1 March and 1 April.
  EXPECT_EQ(g1.DataDocumento, Day(2025, 2, 1));
  EXPECT_EQ(g1.Fonte, "ASL");
  // Sizes add up: three pages of 0.25 MB.
  EXPECT_DOUBLE_EQ(g1.DimensioneMB, 0.75);
  EXPECT_TRUE(g1.Scansionato);
  EXPECT_EQ(g1.GruppoScansione, "g1");
  // The merged document doesn't inherit the pages' IMMAGINE format.
  EXPECT_EQ(g1.Formato, parser::FormatoFile::SCONOSCIUTO);
  EXPECT_EQ(out[3].Testo, "testo p1.png\ntesto p3.png");
  // With no dated page in g2, the merged date stays zero.
  EXPECT_TRUE(IsZero(out[3].DataDocumento));
}

}  // namespace
}  // namespace breluna::analysis
