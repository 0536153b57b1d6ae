/*
 * Covers the choice of PDF text backend, the similarity measure used to compare two extractions,
 * and running the external tool. Some tests pass their own tool table, to hide pdftotext or to
 * replace it with a script; the others run the pdftotext found on the machine. PDFs come from the
 * fixture generator, so their text is known. The comparison test reads back the log line that the
 * run leaves in a folder named by an environment variable.
 */
#include "parser/pdf_backend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "parser/external_tools.h"
#include "parser/pdf_fixture.h"
#include "testutil.h"

namespace breluna::parser {
namespace {

using testutil::TempDir;

TEST(PDFBackendMode, ValuesOfTheVariable) {
  struct Case {
    std::string value;
    PDFBackendMode want;
  };
  // Surrounding blanks and letter case are ignored. An empty or unknown value such as "poppler"
  // falls back to the default mode instead of failing.
  const Case cases[] = {
      {"", PDFBackendMode::PdftotextWithFallback},        {"pdftotext", PDFBackendMode::PdftotextWithFallback},
      {"poppler", PDFBackendMode::PdftotextWithFallback}, {" PDFium\n", PDFBackendMode::PdfiumOnly},
      {"  Dual ", PDFBackendMode::Compare},               {"both", PDFBackendMode::Compare},
      {"COMPARE", PDFBackendMode::Compare},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfBackendModeFromValue(c.value), c.want) << c.value;
}

TEST(LexicalSimilarity, JaccardOfTokenSets) {
  struct Case {
    std::string a, b;
    double want;
  };
  // The score is shared tokens divided by distinct tokens: "alfa beta gamma" and "alfa beta delta"
  // share 2 of 4, hence 0.5. Repeats count once, and case and punctuation are ignored. Two empty
  // sets score 1, one empty set scores 0. Token length is in bytes, so an accented letter counts
  // as two.
  const Case cases[] = {
      {"", "", 1},
      {"", "referto", 0},
      {"Il Paziente, stabile!", "il paziente stabile", 1},
      {"di è", "", 1},                  // two-byte tokens are dropped: both sets empty
      {"più", "", 0},                   // four bytes: a token
      {"alfa beta gamma", "alfa beta delta", 0.5},
      {"alfa alfa beta", "alfa beta", 1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(lexicalSimilarity(c.a, c.b), c.want) << c.a << " | " << c.b;
}

TEST(PDFBackend, WithoutPdftotextNoBackendIsAvailable) {
  // Lists the tool with an empty path, so the outcome does not depend on what the machine has
  // installed.
  const Tools hidden({{"pdftotext", "", "", "non trovato", ""}});
  auto r = extractConFallback(PdftotextBackend(hidden), pdfiumStubBackend(), "/x.pdf");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "nessun backend PDF disponibile: pdftotext non trovato in tools/ e pdfium-stub non inizializzato");
  // A direct call has no fallback and reports its own shorter message.
  auto direct = extractTextPdftotext("/x.pdf", hidden);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message, "pdftotext non installato");
}

TEST(PDFBackend, PdftotextReadsAGeneratedTextPDF) {
  TempDir dir;
  std::string path = dir.Write("-referto.pdf", testutil::TextPDF({{"VISITA CARDIOLOGICA", "Il pa ziente riferisce dispnea."}}));
  std::string previous = std::filesystem::current_path().string();
  // The relative name needs this folder as working directory, which is shared by the whole
  // process. It is restored before the first assertion, because a failing ASSERT leaves the
  // function at once.
  std::filesystem::current_path(dir.path());
  auto r = extractTextPdftotext("-referto.pdf");  // a name beginning with "-" is no option
  std::filesystem::current_path(previous);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_NE(r->find("VISITA CARDIOLOGICA"), std::string::npos) << *r;
  EXPECT_NE(r->find("Il paziente riferisce dispnea."), std::string::npos) << *r;  // split-word fixes ran

  // The signature alone passes for a PDF, but the tool fails on the rest and its failure is passed
  // on as an error.
  auto bad = extractTextPdftotext(dir.Write("rotto.pdf", "%PDF-1.4 non un pdf"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("pdftotext fallito: ")) << bad.error().message;
}

// A report swapped for a link to another patient's file between its check and the tool's start
// (the stand-in tool swaps it itself, then prints what its argument names): the tool reads the
// report the reader opened, and a link in its place from the start is refused.
TEST(PDFBackend, AReportSwappedForALinkIsReadAsOpened) {
  TempDir dir;
  std::string report = dir.Write("referto.pdf", "%PDF referto di questo paziente");
  std::string other = dir.Write("altro/lettera.pdf", "%PDF lettera di un altro paziente");
  // The script moves the report away, puts a link to the other file in its place, then prints its
  // second argument, which is the input path it was given. Printing the other letter would mean
  // that the path had been resolved again after the swap.
  std::string tool = dir.Write("bin/pdftotext", "#!/bin/sh\nmv '" + report + "' '" + dir.path() + "/via.pdf'\nln -s '" + other +
                                                    "' '" + report + "'\nexec cat \"$2\"\n");
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  const Tools fake({{"pdftotext", tool, "22.12.0", "test", ""}});
  auto r = extractTextPdftotext(report, fake);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "%PDF referto di questo paziente");
  // The first run left the link behind, so this call meets it before the tool starts.
  auto linked = extractTextPdftotext(report, fake);  // now a link from the start
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().message.starts_with("pdftotext fallito: ")) << linked.error().message;
}

TEST(PDFBackend, ComparisonModeWritesOneJSONLine) {
  TempDir dir;
  ::setenv("TORMEX_PDF_BACKEND_DIFF_DIR", (dir.path() + "/diff/sub").c_str(), 1);
  std::string pdf = dir.Write("a.pdf", testutil::TextPDF({{"Referto di ecografia addominale completa"}}));
  // The variable is cleared right after the call, ahead of the assertions, so a failure here does
  // not leak the log folder into later tests.
  auto r = runBothBackends(pdf);
  ::unsetenv("TORMEX_PDF_BACKEND_DIFF_DIR");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_NE(r->find("ecografia"), std::string::npos);

  // The process id is part of the log name, and the nested folders did not exist before the run.
  std::string log = testutil::ReadFile(Sprintf("%s/diff/sub/pdf_backend_diff_%d.jsonl", dir.path(), int(::getpid())));
  ASSERT_FALSE(log.empty());
  // It names a patient's file: readable by the user alone.
  struct stat st {};
  ASSERT_EQ(::stat(Sprintf("%s/diff/sub/pdf_backend_diff_%d.jsonl", dir.path(), int(::getpid())).c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(log.back(), '\n');
  // Together with the check above, a first newline at the last position proves that there is no
  // other.
  EXPECT_EQ(log.find('\n'), log.size() - 1);  // one line
  auto j = jsondoc::Parse(log);
  ASSERT_TRUE(j) << log;
  std::vector<std::string> keys;
  for (const auto& [k, v] : j->items()) keys.push_back(k);
  // The order of the keys is compared as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "ts", "pdftotext", "pdfium", "sim", "identical"}));
  EXPECT_EQ((*j)["file"], pdf);
  // The logged length equals that of the returned text, so the caller gets the pdftotext result.
  EXPECT_EQ((*j)["pdftotext"]["len"], r->size());
  EXPECT_FALSE((*j)["pdftotext"].contains("err"));
  // The other backend gives no text but an error, so the similarity is 0, as for one empty text.
  EXPECT_EQ((*j)["pdfium"]["len"], 0);
  EXPECT_FALSE((*j)["pdfium"]["err"].get<std::string>().empty());
  EXPECT_EQ((*j)["sim"], 0);
  EXPECT_EQ((*j)["identical"], false);
  // A UTC timestamp to the second, such as 2025-02-05T00:00:00Z, has 20 characters.
  EXPECT_EQ((*j)["ts"].get<std::string>().size() >= 20, true);
}

}  // namespace
}  // namespace breluna::parser
