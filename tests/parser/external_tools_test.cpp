#include "parser/external_tools.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/msgfmt.h"
#include "testutil.h"

namespace breluna::parser {
namespace {

using testutil::TempDir;

// A stand-in program that prints a version banner.
std::string FakeTool(const TempDir& dir, const std::string& rel, const std::string& banner) {
  std::string p = dir.Write(rel, "#!/bin/sh\nprintf '%s\\n' '" + banner + "'\n");
  ::chmod(p.c_str(), 0755);
  return p;
}

ToolSearch Nowhere() {
  ToolSearch w;
  w.knownPlaces.clear();
  return w;
}

const std::string kPopplerHint =
    "pdftotext (poppler 25.12.0) non trovato: copia la cartella tools/ accanto all'eseguibile oppure indica la "
    "cartella strumenti con TORMEX_TOOLS_DIR=<percorso>/tools. Senza poppler i PDF nativi passano dal backend di "
    "riserva o dall'OCR e i numeri si spostano";

class ExternalToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { log::SetStderrEnabled(false); }
  void TearDown() override { log::SetStderrEnabled(true); }
};

TEST(VersionFromBanner, LastWordOfTheFirstLine) {
  struct Case {
    std::string banner, want;
  };
  const Case cases[] = {
      {"pdftotext version 25.12.0\nCopyright 2005-2024 The Poppler Developers", "25.12.0"},
      {"tesseract v5.3.0\r\n leptonica-1.82.0", "5.3.0"},
      {"tesseract 5.3.0", "5.3.0"},
      {"pdftotext", ""},
      {"", ""},
      {"\nsecond line only", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(versionFromBanner(c.banner), c.want) << c.banner;
}

TEST_F(ExternalToolsTest, MissingProgramsCarryTheAdvice) {
  ExternalTool pdf = resolveTool("pdftotext", Nowhere());
  EXPECT_EQ(pdf.Path, "");
  EXPECT_EQ(pdf.Origin, "non trovato");
  EXPECT_EQ(pdf.Note, kPopplerHint);
  ExternalTool tess = resolveTool("tesseract", Nowhere());
  EXPECT_EQ(tess.Note,
            "tesseract non trovato: installalo oppure indica la cartella strumenti con TORMEX_TOOLS_DIR=<percorso>/tools");
  EXPECT_EQ(missingToolHint("pdftotext"), kPopplerHint);
}

TEST_F(ExternalToolsTest, SearchOrderOriginsAndRemarks) {
  TempDir dir;
  const std::string popplerBanner = "pdftotext version 24.02.0\nCopyright 2005-2024 The Poppler Developers";
  FakeTool(dir, "app/bin/tools/poppler-24.02.0/Library/bin/pdftotext", popplerBanner);
  FakeTool(dir, "app/bin/tools/poppler-25.12.0/Library/bin/pdftotext", "pdftotext version 25.12.0 poppler");
  dir.Mkdir("empty");

  // TORMEX_TOOLS_DIR without the program; found beside the executable (the lexically first
  // Poppler folder wins) with both remarks.
  ToolSearch w = Nowhere();
  w.toolsDirEnv = "  " + dir.path() + "/empty ";
  w.exeDir = dir.path() + "/app/bin";
  ExternalTool t = resolveTool("pdftotext", w);
  EXPECT_EQ(t.Origin, "accanto all'eseguibile");
  EXPECT_EQ(t.Path, dir.path() + "/app/bin/tools/poppler-24.02.0/Library/bin/pdftotext");
  EXPECT_EQ(t.Version, "24.02.0");
  EXPECT_EQ(t.Note, Sprintf("TORMEX_TOOLS_DIR=%q non contiene pdftotext; versione 24.02.0 diversa da quella bundlata "
                            "25.12.0",
                            dir.path() + "/empty"));

  // The upward search starts four levels below the tools folder's parent at most.
  ToolSearch deep = Nowhere();
  deep.exeDir = dir.path() + "/app/bin/a/b/c/d";
  EXPECT_EQ(resolveTool("pdftotext", deep).Origin, "accanto all'eseguibile");
  deep.exeDir = dir.path() + "/app/bin/a/b/c/d/e";
  EXPECT_EQ(resolveTool("pdftotext", deep).Origin, "non trovato");

  // The program itself in TORMEX_TOOLS_DIR.
  std::string direct = FakeTool(dir, "direct/tesseract", "tesseract 5.3.0");
  ToolSearch env = Nowhere();
  env.toolsDirEnv = dir.path() + "/direct";
  ExternalTool tess = resolveTool("tesseract", env);
  EXPECT_EQ(tess.Origin, "TORMEX_TOOLS_DIR");
  EXPECT_EQ(tess.Path, direct);
  EXPECT_EQ(tess.Version, "5.3.0");
  EXPECT_EQ(tess.Note, "");

  // Lying directly in tools/ beside the executable is not enough for the upward search.
  FakeTool(dir, "flat/tools/pdftotext", popplerBanner);
  ToolSearch flat = Nowhere();
  flat.exeDir = dir.path() + "/flat";
  EXPECT_EQ(resolveTool("pdftotext", flat).Origin, "non trovato");

  // The upward search stops at the root.
  ToolSearch root = Nowhere();
  root.exeDir = "/";
  root.workDir = "/";
  EXPECT_EQ(resolveTool("pdftoppm", root).Origin, "non trovato");
}

TEST_F(ExternalToolsTest, SystemPathRejectsAForeignPdftotext) {
  TempDir dir;
  FakeTool(dir, "xpdf/pdftotext", "pdftotext version 4.04\nCopyright 1996-2022 Glyph & Cog, LLC");
  ToolSearch w = Nowhere();
  w.pathEnv = "relative/dir::" + dir.path() + "/xpdf";
  ExternalTool t = resolveTool("pdftotext", w);
  EXPECT_EQ(t.Origin, "non trovato");
  EXPECT_EQ(t.Note, Sprintf("scartato %s (%q non e' poppler 25.12.0): uso il bundle; ", dir.path() + "/xpdf/pdftotext",
                            "pdftotext version 4.04") +
                        kPopplerHint);
  // tesseract is never rejected.
  FakeTool(dir, "xpdf/tesseract", "something else 1.0");
  EXPECT_EQ(resolveTool("tesseract", w).Origin, "PATH di sistema");
}

TEST_F(ExternalToolsTest, AProgramPlantedInTheWorkingFolderLosesToTheSystemOne) {
  TempDir dir;
  FakeTool(dir, "referti/tools/poppler-1/Library/bin/pdftotext", "pdftotext version 25.12.0 poppler");
  FakeTool(dir, "sys/pdftotext", "pdftotext version 25.12.0\nThe Poppler Developers");
  ToolSearch w = Nowhere();
  w.workDir = dir.path() + "/referti";
  w.pathEnv = dir.path() + "/sys";
  ExternalTool t = resolveTool("pdftotext", w);
  EXPECT_EQ(t.Origin, "PATH di sistema");
  EXPECT_EQ(t.Path, dir.path() + "/sys/pdftotext");
  // Only when nothing else exists does the working folder count.
  w.pathEnv.clear();
  EXPECT_EQ(resolveTool("pdftotext", w).Origin, "risalita dalla cartella di lavoro");
}

TEST_F(ExternalToolsTest, DebianPopplerResolvesWithTheVersionRemark) {
  ExternalTool t = resolveTool("pdftotext");
  ASSERT_FALSE(t.Path.empty()) << t.Note;
  EXPECT_EQ(t.Origin, "PATH di sistema");
  ASSERT_FALSE(t.Version.empty());
  if (t.Version != kExpectedPopplerVersion) {
    EXPECT_EQ(t.Note, Sprintf("versione %s diversa da quella bundlata 25.12.0", t.Version));
  }
  Json j = ToJson(t);
  EXPECT_EQ(j["origine"], "PATH di sistema");
  EXPECT_EQ(ToJson(ExternalTool{"x", "", "", "non trovato", ""}).contains("nota"), false);
}

}  // namespace
}  // namespace breluna::parser
