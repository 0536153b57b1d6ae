/*
 * Checks how resolveTool finds external programs, using small shell scripts in temporary folders
 * that print a chosen version banner. Tests fill a ToolSearch with just the places they want
 * searched, then compare the path, origin, version and note of the ExternalTool that comes back.
 * The notes are user-visible Italian text and are mostly compared word for word. The last test
 * runs the default search on the host itself, so it needs a pdftotext on the system path.
 */
#include "parser/external_tools.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/log.h"
#include "common/msgfmt.h"
#include "testutil.h"

namespace breluna::parser {
namespace {

using testutil::TempDir;

// A stand-in program that prints a version banner.
std::string FakeTool(const TempDir& dir, const std::string& rel, const std::string& banner) {
  // The banner sits inside single quotes in the script, so it may span several lines but must not
  // contain a single quote. Mode 0755 makes the script executable and keeps it unwritable for
  // group and others, which the permission test needs as its starting point.
  std::string p = dir.Write(rel, "#!/bin/sh\nprintf '%s\\n' '" + banner + "'\n");
  ::chmod(p.c_str(), 0755);
  return p;
}

// Clearing knownPlaces keeps programs installed on the test machine out of the result. Tests then
// set only the fields they study, and a search left as it is here finds nothing.
ToolSearch Nowhere() {
  ToolSearch w;
  w.knownPlaces.clear();
  return w;
}

// Kept as one constant because the advice appears both as a whole note and as the tail of a
// rejection note.
const std::string kPopplerHint =
    "pdftotext (poppler 25.12.0) non trovato: copia la cartella tools/ accanto all'eseguibile oppure indica la "
    "cartella strumenti con TORMEX_TOOLS_DIR=<percorso>/tools. Senza poppler i PDF nativi passano dal backend di "
    "riserva o dall'OCR e i numeri si spostano";

class ExternalToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { log::SetStderrEnabled(false); }
  // GoogleTest runs TearDown even when an ASSERT leaves the test body early, so stderr logging
  // comes back for the tests that follow.
  void TearDown() override { log::SetStderrEnabled(true); }
};

// A leading "v" and a trailing carriage return are dropped, so "tesseract v5.3.0\r" yields
// "5.3.0". A lone program name has no version, and an empty first line gives an empty result even
// if later lines have words.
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

  // TORMEX_TOOLS_DIR without the program; found in the installation's tools folder (the
  // lexically first Poppler folder wins) with both remarks.
  ToolSearch w = Nowhere();
  // The blanks around the value are deliberate: the note expected below quotes the folder without
  // them.
  w.toolsDirEnv = "  " + dir.path() + "/empty ";
  w.exeDir = dir.path() + "/app/bin";
  ExternalTool t = resolveTool("pdftotext", w);
  EXPECT_EQ(t.Origin, "accanto all'eseguibile");
  EXPECT_EQ(t.Path, dir.path() + "/app/bin/tools/poppler-24.02.0/Library/bin/pdftotext");
  EXPECT_EQ(t.Version, "24.02.0");
  // The remarks follow the order of the search, joined by "; ": first the folder that lacked the
  // program, then the version that differs from 25.12.0.
  EXPECT_EQ(t.Note, Sprintf("TORMEX_TOOLS_DIR=%q non contiene pdftotext; versione 24.02.0 diversa da quella bundlata "
                            "25.12.0",
                            dir.path() + "/empty"));

  // The system's program comes before the installation's.
  std::string sys = FakeTool(dir, "sys/pdftotext", "pdftotext version 25.12.0\nThe Poppler Developers");
  // w still has its earlier toolsDirEnv and exeDir, so both the system path and the installation
  // now offer a pdftotext and only the search order decides.
  w.pathEnv = dir.path() + "/sys";
  EXPECT_EQ(resolveTool("pdftotext", w).Path, sys);

  // Only the installation folder's own tools folder: never one of a folder above it.
  ToolSearch below = Nowhere();
  // The tools folder created above lies in app/bin, one level up from here, so a search that
  // climbed to parent folders would find it.
  below.exeDir = dir.path() + "/app/bin/sub";
  EXPECT_EQ(resolveTool("pdftotext", below).Origin, "non trovato");

  // The program itself in TORMEX_TOOLS_DIR.
  std::string direct = FakeTool(dir, "direct/tesseract", "tesseract 5.3.0");
  ToolSearch env = Nowhere();
  env.toolsDirEnv = dir.path() + "/direct";
  ExternalTool tess = resolveTool("tesseract", env);
  EXPECT_EQ(tess.Origin, "TORMEX_TOOLS_DIR");
  EXPECT_EQ(tess.Path, direct);
  EXPECT_EQ(tess.Version, "5.3.0");
  EXPECT_EQ(tess.Note, "");

  // Lying directly in tools/ beside the executable is not enough.
  FakeTool(dir, "flat/tools/pdftotext", popplerBanner);
  ToolSearch flat = Nowhere();
  // The same flat layout is accepted in TORMEX_TOOLS_DIR, as the tesseract above shows; beside the
  // executable the program has to sit in a subfolder of tools/.
  flat.exeDir = dir.path() + "/flat";
  EXPECT_EQ(resolveTool("pdftotext", flat).Origin, "non trovato");

  ToolSearch root = Nowhere();
  // The root folder has no parent and its path already ends in a slash. This looks at the host's
  // real /tools, so it expects no pdftoppm there.
  root.exeDir = "/";
  EXPECT_EQ(resolveTool("pdftoppm", root).Origin, "non trovato");
}

// A tools folder that other users may write (or a link inside it) is never trusted, whether it
// is the installation's or the one TORMEX_TOOLS_DIR names; a parent's (such as /tmp/tools) is
// never even looked at.
TEST_F(ExternalToolsTest, ToolsOthersCouldHavePlantedAreRefused) {
  TempDir dir;
  const std::string banner = "tesseract 5.3.0";
  struct Case {
    std::string name;
    std::function<void(const std::string& base)> spoil;  // base: the install folder
    bool found;
  } cases[] = {
      {"own folders", [](const std::string&) {}, true},
      {"tools writable by all", [](const std::string& b) { ::chmod((b + "/tools").c_str(), 0777); }, false},
      {"tool's folder group-writable",
       [](const std::string& b) { ::chmod((b + "/tools/tesseract-5").c_str(), 0775); }, false},
      {"tool writable by all", [](const std::string& b) { ::chmod((b + "/tools/tesseract-5/tesseract").c_str(), 0777); }, false},
      {"tool is a link", [&](const std::string& b) {
         // The link's target is an ordinary 0755 script with a valid banner, which leaves the link
         // itself as the only reason for refusal.
         std::string elsewhere = FakeTool(dir, "altrove/tesseract", banner);
         std::string p = b + "/tools/tesseract-5/tesseract";
         ::unlink(p.c_str());
         // ASSERT returns from this lambda only: a failed symlink is recorded and the loop still
         // carries on with the case.
         ASSERT_EQ(::symlink(elsewhere.c_str(), p.c_str()), 0);
       }, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets its own inst0, inst1 and so on, so permissions changed for one cannot affect
    // the next.
    std::string base = dir.path() + "/inst" + std::to_string(i++);
    // FakeTool wants a path relative to the temporary folder, so the prefix and its slash are cut
    // off: with "/tmp/a" (6 characters), "/tmp/a/inst0" from position 7 gives "inst0".
    FakeTool(dir, base.substr(dir.path().size() + 1) + "/tools/tesseract-5/tesseract", banner);
    // Has to run after FakeTool, since it alters files and folders that must already exist.
    c.spoil(base);
    ToolSearch install = Nowhere();
    install.exeDir = base;
    ExternalTool t = resolveTool("tesseract", install);
    EXPECT_EQ(!t.Path.empty(), c.found) << c.name << ": " << t.Note;
    if (!c.found) EXPECT_TRUE(t.Note.starts_with("scartato " + base + "/tools/tesseract-5/tesseract: ")) << c.name << ": " << t.Note;
    ToolSearch env = Nowhere();
    env.toolsDirEnv = base + "/tools";
    // The same folder named through TORMEX_TOOLS_DIR must get the same verdict as when it belongs
    // to the installation.
    EXPECT_EQ(!resolveTool("tesseract", env).Path.empty(), c.found) << c.name;
  }

  // A program in the tools folder of the installation's parent (as /tmp/tools for a program in
  // /tmp/x) is not found, however it is owned.
  FakeTool(dir, "tools/tesseract-5/tesseract", banner);
  dir.Mkdir("x");
  ToolSearch child = Nowhere();
  // x has no tools folder of its own, while its sibling tools/ has the same layout and modes as
  // the accepted case, so only the location can explain the miss.
  child.exeDir = dir.path() + "/x";
  EXPECT_EQ(resolveTool("tesseract", child).Origin, "non trovato");
}

TEST_F(ExternalToolsTest, SystemPathRejectsAForeignPdftotext) {
  TempDir dir;
  FakeTool(dir, "xpdf/pdftotext", "pdftotext version 4.04\nCopyright 1996-2022 Glyph & Cog, LLC");
  ToolSearch w = Nowhere();
  // The relative entry and the empty one between the colons must not keep the search from reaching
  // the absolute folder after them.
  w.pathEnv = "relative/dir::" + dir.path() + "/xpdf";
  ExternalTool t = resolveTool("pdftotext", w);
  EXPECT_EQ(t.Origin, "non trovato");
  // The note names the rejected file, quotes the first line of its banner and ends with the usual
  // advice, because no other pdftotext turned up.
  EXPECT_EQ(t.Note, Sprintf("scartato %s (%q non e' poppler 25.12.0): uso il bundle; ", dir.path() + "/xpdf/pdftotext",
                            "pdftotext version 4.04") +
                        kPopplerHint);
  // tesseract is never rejected.
  FakeTool(dir, "xpdf/tesseract", "something else 1.0");
  EXPECT_EQ(resolveTool("tesseract", w).Origin, "PATH di sistema");
}

TEST_F(ExternalToolsTest, AProgramPlantedInTheWorkingFolderIsNeverRun) {
  TempDir dir;
  // This is the layout accepted beside an executable, with a matching version, so the working
  // folder is the only thing against it.
  FakeTool(dir, "referti/tools/poppler-1/Library/bin/pdftotext", "pdftotext version 25.12.0 poppler");
  FakeTool(dir, "sys/pdftotext", "pdftotext version 25.12.0\nThe Poppler Developers");
  // The working folder belongs to the whole process. The checks below use EXPECT, not ASSERT, so a
  // failure still reaches the line that restores it.
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() + "/referti");
  // Starts from the real environment rather than Nowhere(), so fields not overwritten below keep
  // the values the program would get in use.
  ToolSearch w = ToolSearch::FromEnvironment();
  w.toolsDirEnv.reset();
  w.knownPlaces.clear();
  w.pathEnv = dir.path() + "/sys";
  ExternalTool t = resolveTool("pdftotext", w);
  EXPECT_EQ(t.Origin, "PATH di sistema");
  EXPECT_EQ(t.Path, dir.path() + "/sys/pdftotext");
  // Not even when nothing else exists.
  w.pathEnv.clear();
  EXPECT_EQ(resolveTool("pdftotext", w).Origin, "non trovato");
  std::filesystem::current_path(cwd);
}

TEST_F(ExternalToolsTest, DebianPopplerResolvesWithTheVersionRemark) {
  ExternalTool t = resolveTool("pdftotext");
  ASSERT_FALSE(t.Path.empty()) << t.Note;
  EXPECT_EQ(t.Origin, "PATH di sistema");
  ASSERT_FALSE(t.Version.empty());
  // The host's Poppler may be any version; the remark is checked only when it differs from the
  // expected one.
  if (t.Version != kExpectedPopplerVersion) {
    EXPECT_EQ(t.Note, Sprintf("versione %s diversa da quella bundlata 25.12.0", t.Version));
  }
  Json j = ToJson(t);
  EXPECT_EQ(j["origine"], "PATH di sistema");
  // An empty note is left out of the JSON altogether rather than written as an empty string.
  EXPECT_EQ(ToJson(ExternalTool{"x", "", "", "non trovato", ""}).contains("nota"), false);
}

}  // namespace
}  // namespace breluna::parser
