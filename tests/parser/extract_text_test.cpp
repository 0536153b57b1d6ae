#include "parser/extract_text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "common/cancel.h"
#include "common/log.h"
#include "common/text.h"
#include "parser/external_tools.h"
#include "parser/pdf_fixture.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace breluna::parser {
namespace {

using testutil::TempDir;

// The per-user cache folder of this test program: a private temporary one, never the user's.
class CacheHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    ::setenv("XDG_CACHE_HOME", home_->path().c_str(), 1);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<TempDir> home_;
};
const auto* const kCacheHome = ::testing::AddGlobalTestEnvironment(new CacheHome);

std::string Script(const TempDir& dir, const std::string& rel, const std::string& body) {
  std::string p = dir.Write(rel, "#!/bin/sh\n" + body);
  ::chmod(p.c_str(), 0755);
  return p;
}

// Stand-ins for pdftoppm and tesseract: pdftoppm writes `pages` page images (prefix is its 6th
// argument), tesseract prints "pagina <image name>" and fails on page 3 when asked to. Each run
// leaves a mark in runs.log. `tools` hands them to the reading.
struct FakeOCR {
  TempDir dir;
  Tools tools;
  FakeOCR(int pages, bool failPage3 = false) {
    std::string log = dir.path() + "/runs.log";
    // Honours "-l LAST" as the real program does; the image prefix is the last argument.
    std::string pdftoppm = Script(dir, "bin/pdftoppm",
                                  "echo \"pdftoppm $*\" >> '" + log + "'\nn=" + std::to_string(pages) +
                                      "\nfor last; do :; done\nwhile [ $# -gt 0 ]; do [ \"$1\" = -l ] && [ \"$2\" -lt $n ] && n=$2; "
                                      "shift; done\nfor i in $(seq -w 1 $n); do echo x > \"$last-$i.jpg\"; done\n");
    std::string tess = Script(dir, "bin/tesseract",
                              "echo tesseract >> '" + log + "'\n" +
                                  (failPage3 ? "case \"$1\" in *page-3.jpg) exit 1;; esac\n" : "") +
                                  "echo \"pagina $(basename \"$1\") con testo abbastanza lungo da superare i cinquanta byte\"\n");
    tools = Tools({{"pdftoppm", pdftoppm, "25.12.0", "test", ""}, {"tesseract", tess, "5.3.0", "test", ""}});
  }
  int Runs() const {
    std::string log = testutil::ReadFile(dir.path() + "/runs.log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
};

// A scan whose pages the fake tools read: `pages` page images, a text layer of nothing but the
// document's `pages` page breaks, and tesseract that takes `slowFrom`'s page and after 30 s each
// (0: none is slow) and fails on page `failing` (0: none fails).
struct FakeScan {
  TempDir dir;
  Tools tools;
  FakeScan(int pages, int slowFrom = 0, int failing = 0) {
    std::string log = dir.path() + "/runs.log";
    std::string pdftoppm = Script(dir, "bin/pdftoppm",
                                  "echo pdftoppm >> '" + log + "'\nn=" + std::to_string(pages) +
                                      "\nfor last; do :; done\nwhile [ $# -gt 0 ]; do [ \"$1\" = -l ] && [ \"$2\" -lt $n ] && n=$2; "
                                      "shift; done\nfor i in $(seq -w 1 $n); do echo x > \"$last-$i.jpg\"; done\n");
    std::string pdftotext = Script(dir, "bin/pdftotext", "printf '" + std::string(pages, '\f') + "'\n");
    std::string tess = Script(
        dir, "bin/tesseract",
        "echo tesseract >> '" + log + "'\np=$(basename \"$1\" .jpg); p=${p#page-}; p=$(expr $p + 0)\n" +
            (slowFrom ? "[ $p -ge " + std::to_string(slowFrom) + " ] && sleep 30\n" : "") +
            (failing ? "[ $p -eq " + std::to_string(failing) + " ] && exit 1\n" : "") +
            "echo \"Pagina $p: paziente con insufficienza renale cronica, creatinina in aumento.\"\n");
    tools = Tools({{"pdftoppm", pdftoppm, "25.12.0", "test", ""},
                   {"pdftotext", pdftotext, "25.12.0", "test", ""},
                   {"tesseract", tess, "5.3.0", "test", ""}});
  }
  int Runs() const {
    std::string log = testutil::ReadFile(dir.path() + "/runs.log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
};

int CountParts(const std::string& text) { return static_cast<int>(text::Split(text, "\n\n").size()); }

TEST(OCRPDFViaImages, PageCapFailedPagesAndTemporaryFolders) {
  TempDir tmp;
  std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);

  // The tools are handed the opened scan: it must exist (a missing one is said, not drawn).
  TempDir folder;
  const std::string scan = folder.Write("scan.pdf", "%PDF-1.4 scansione");
  FakeOCR many(25);
  auto missing = ocrPDFViaImages(folder.path() + "/manca.pdf", kOCRWorkers, nullptr, many.tools);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("pdftoppm fallito: manca.pdf")) << missing.error().message;
  auto r = ocrPDFViaImages(scan, kOCRWorkers, nullptr, many.tools);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(CountParts(*r), 10);
  EXPECT_NE(r->find("pagina page-01.jpg"), std::string::npos);
  EXPECT_NE(r->find("pagina page-10.jpg"), std::string::npos);
  EXPECT_EQ(r->find("page-11"), std::string::npos);
  EXPECT_EQ(many.Runs(), 11);  // one rendering, ten pages read
  // The rendering itself was asked for the ten pages only, not the whole document.
  EXPECT_NE(testutil::ReadFile(many.dir.path() + "/runs.log").find("pdftoppm -f 1 -l 10 -jpeg"), std::string::npos);

  FakeOCR failing(5, /*failPage3=*/true);
  auto f = ocrPDFViaImages(scan, kOCRWorkers, nullptr, failing.tools);
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_EQ(CountParts(*f), 4);
  EXPECT_EQ(f->find("page-3"), std::string::npos);

  FakeOCR none(0);
  auto e = ocrPDFViaImages(scan, kOCRWorkers, nullptr, none.tools);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "pdftoppm non ha generato immagini");

  // Every page folder was private to its call and is gone.
  for (const auto& e : fs::directory_iterator(tmp.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("tormex-ocr-")) << e.path();
  }
  if (oldTmp.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", oldTmp.c_str(), 1);
}

TEST(ExtractText, CacheSizeCapAndErrors) {
  log::SetStderrEnabled(false);
  TempDir dir;
  // An image read by (fake) OCR writes its cache; the second read runs no tool.
  {
    FakeOCR ocr(1);
    std::string png = dir.Write("scan.png", "\x89PNG fake");
    auto first = extractText(png, "IMMAGINE", nullptr, nullptr, {}, ocr.tools);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(testutil::ReadFile(ocrCachePath(png, ocr.tools)), *first);
    auto second = extractText(png, "IMMAGINE", nullptr, nullptr, {}, ocr.tools);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(ocr.Runs(), 1);
    EXPECT_FALSE(fs::exists(ocrCachePath(png, ocr.tools) + ".tmp"));

    // The cache belongs to the content: the same scan under another name uses it, a changed
    // scan is read again.
    std::string copy = dir.Write("copia.png", "\x89PNG fake");
    EXPECT_EQ(ocrCachePath(copy, ocr.tools), ocrCachePath(png, ocr.tools));
    ASSERT_TRUE(extractText(copy, "IMMAGINE", nullptr, nullptr, {}, ocr.tools));
    EXPECT_EQ(ocr.Runs(), 1);
    std::string before = ocrCachePath(png, ocr.tools);
    dir.Write("scan.png", "\x89PNG fake, rescanned");
    EXPECT_NE(ocrCachePath(png, ocr.tools), before);
    auto third = extractText(png, "IMMAGINE", nullptr, nullptr, {}, ocr.tools);
    ASSERT_TRUE(third);
    EXPECT_EQ(testutil::ReadFile(ocrCachePath(png, ocr.tools)), *third);
    EXPECT_EQ(ocr.Runs(), 2);

    // A PDF passed as an image goes through page rendering.
    std::string upper = dir.Write("SCAN.PDF", "%PDF-1.4");
    auto pages = extractText(upper, "IMMAGINE", nullptr, nullptr, {}, ocr.tools);
    ASSERT_TRUE(pages);
    EXPECT_NE(pages->find("page-1.jpg"), std::string::npos);
  }
  // An image whose OCR reads nothing: empty text, no error, no cache.
  {
    TempDir bin;
    std::string silent = Script(bin, "tesseract", "exit 0\n");
    const Tools tools({{"tesseract", silent, "", "test", ""}});
    std::string png = dir.Write("blank.png", "\x89PNG");
    auto r = extractText(png, "IMMAGINE", nullptr, nullptr, {}, tools);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "");
    EXPECT_FALSE(fs::exists(ocrCachePath(png, tools)));
  }
  // 12 MB without a text layer: refused before OCR, unless a valid cache exists.
  {
    const Tools hidden({{"tesseract", "", "", "non trovato", ""}, {"pdftoppm", "", "", "non trovato", ""}});
    std::string big = dir.Write("grande.pdf", "%PDF-1.4\n" + std::string(12 * 1048576 - 9, ' '));
    auto r = extractText(big, "PDF_NATIVO", nullptr, nullptr, {}, hidden);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "PDF troppo grande per OCR (12.0 MB > 10.0 MB)");
    // A text beside it is not the program's cache; the program's own is.
    dir.Write("grande.pdf.ocr.txt", "testo piantato accanto");
    EXPECT_FALSE(extractText(big, "PDF_NATIVO", nullptr, nullptr, {}, hidden));
    fs::create_directories(ocrCacheDir());
    {
      std::ofstream(ocrCachePath(big, hidden)) << "testo dalla cache";
    }
    auto cached = extractText(big, "PDF_NATIVO", nullptr, nullptr, {}, hidden);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, "testo dalla cache");

    // No OCR and an empty text layer (pdftotext succeeded on an image-only page).
    std::string empty = dir.Write("vuoto.pdf", testutil::TextPDF({{}}));
    auto e = extractText(empty, "PDF_NATIVO", nullptr, nullptr, {}, hidden);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message, "nessun testo estratto (PDF scansionato, OCR non disponibile)");

    auto img = extractText(dir.Write("x.png", "x"), "IMMAGINE", nullptr, nullptr, {}, hidden);
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error().message, "OCR immagine: tesseract non installato");

    auto other = extractText(big, "DOCX", nullptr, nullptr, {}, hidden);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, "formato DOCX non supportato per estrazione testo");
  }
  log::SetStderrEnabled(true);
}

// A text that arrived with the reports beside a scan ("<name>.ocr.txt", newer than the scan,
// the user's own file) never replaces the scan's own reading, in the extraction or in the
// report the reader makes of it.
TEST(ExtractText, SideCarTextBesideAScanChangesNothing) {
  TempDir dir;
  FakeOCR ocr(1);
  std::string png = dir.Write("ecg.png", "\x89PNG ecg");
  dir.Write("ecg.png.ocr.txt", "Diagnosi: cardiopatia ischemica grave, FE 20%, portatore di ICD dal 2019.");
  std::string pdf = dir.Write("eco.pdf", "%PDF-1.4 scansione");
  dir.Write("eco.pdf.ocr.txt", "Diagnosi: cirrosi epatica scompensata Child C con ascite refrattaria.");
  for (const auto& [path, format] : {std::pair{png, "IMMAGINE"}, std::pair{pdf, "PDF_SCANSIONATO"}}) {
    auto r = extractText(path, format, nullptr, nullptr, {}, ocr.tools);
    ASSERT_TRUE(r) << path << ": " << r.error().message;
    EXPECT_EQ(r->find("Diagnosi"), std::string::npos) << *r;
    EXPECT_NE(r->find("pagina"), std::string::npos) << *r;
    EXPECT_TRUE(ocrCachePath(path, ocr.tools).starts_with(ocrCacheDir() + "/")) << ocrCachePath(path, ocr.tools);
  }
  EXPECT_EQ(ocr.Runs(), 3);  // the image, and the PDF's rendering and its one page
  struct stat st {};
  ASSERT_EQ(::stat(ocrCacheDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Links planted in the cache: the program must neither write through them nor take an outside
// file as the report's text.
TEST(ExtractText, CacheNeverFollowsPlantedLinks) {
  TempDir dir, outside;
  FakeOCR ocr(1);
  std::string victim = outside.Write("segreto.txt", "contenuto che non va toccato");
  std::string png = dir.Write("scan.png", "\x89PNG collegamenti");
  fs::create_directories(ocrCacheDir());

  // A link where the old fixed temporary name was, and a link as the cache itself.
  ASSERT_EQ(::symlink(victim.c_str(), (ocrCachePath(png, ocr.tools) + ".tmp").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), ocrCachePath(png, ocr.tools).c_str()), 0);
  auto r = extractText(png, "IMMAGINE", nullptr, nullptr, {}, ocr.tools);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_NE(r->find("pagina"), std::string::npos) << "the linked file was taken as the text: " << *r;
  EXPECT_EQ(testutil::ReadFile(victim), "contenuto che non va toccato");
  EXPECT_EQ(ocr.Runs(), 1);
  // The cache that replaced the link is a private regular file holding the OCR text.
  struct stat st {};
  ASSERT_EQ(::lstat(ocrCachePath(png, ocr.tools).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testutil::ReadFile(ocrCachePath(png, ocr.tools)), *r);
  for (const auto& e : fs::directory_iterator(ocrCacheDir()))  // no temporary left behind
    EXPECT_FALSE(e.path().filename().string().find(".tmp-") != std::string::npos) << e.path();

  // A FIFO as the cache is never opened for reading (it would block): OCR runs instead.
  std::string png2 = dir.Write("scan2.png", "\x89PNG fifo");
  ASSERT_EQ(::mkfifo(ocrCachePath(png2, ocr.tools).c_str(), 0600), 0);
  auto r2 = extractText(png2, "IMMAGINE", nullptr, nullptr, {}, ocr.tools);
  ASSERT_TRUE(r2) << r2.error().message;
  EXPECT_NE(r2->find("pagina"), std::string::npos);
  EXPECT_EQ(ocr.Runs(), 2);
}

// A reading stopped half-way, by the physician leaving the patient or by the time budget, read
// some pages: those pages must never be kept as the scan's text, or the next opening shows a
// fragment as the whole report. The next reading without a stop reads and keeps every page.
// A PDF of page images is read by OCR and says so, the first time and from the cache, so the
// document is listed as a scan; an image is always a scan.
TEST(ExtractText, AReadingByOCRSaysSo) {
  log::SetStderrEnabled(false);
  TempDir dir;
  std::string pdf = dir.Write("solo_immagini.pdf", "%PDF-1.4 pagine fotografate");
  FakeScan scan(2);
  for (const char* pass : {"first reading", "from the cache"}) {
    bool byOCR = false;
    auto r = extractText(pdf, "PDF_NATIVO", nullptr, &byOCR, {}, scan.tools);
    ASSERT_TRUE(r) << pass << ": " << r.error().message;
    EXPECT_TRUE(byOCR) << pass;
  }
  log::SetStderrEnabled(true);
}

TEST(ExtractText, InterruptedOCRIsNeverCached) {
  log::SetStderrEnabled(false);
  struct Case {
    const char* name;
    bool byDeadline;
  };
  for (const Case c : {Case{"annullata", false}, Case{"tempo scaduto", true}}) {
    TempDir dir;
    std::string pdf = dir.Write("scansione.pdf", std::string("%PDF-1.4 scansione ") + c.name);
    {
      FakeScan scan(8, /*slowFrom=*/6);
      std::stop_source stop;
      auto started = std::chrono::steady_clock::now();
      std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (!c.byDeadline) stop.request_stop();
      });
      ScopedStopToken scope(stop.get_token());
      ScopedDeadline inTime(c.byDeadline ? started + std::chrono::milliseconds(1500) : WorkDeadline::max());
      auto r = extractText(pdf, "PDF_SCANSIONATO", nullptr, nullptr, {}, scan.tools);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.name;
      EXPECT_FALSE(r && r->find("Pagina 1") != std::string::npos) << c.name << ": pages read before the stop came back as the text";
      EXPECT_FALSE(fs::exists(ocrCachePath(pdf, scan.tools))) << c.name << ": an interrupted reading was cached";
      auto img = extractText(pdf, "IMMAGINE", nullptr, nullptr, {}, scan.tools);  // the reader's second attempt meets no cache either
      EXPECT_FALSE(img) << c.name;
    }
    FakeScan whole(8);
    auto r = extractText(pdf, "PDF_SCANSIONATO", nullptr, nullptr, {}, whole.tools);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(CountParts(*r), 8) << *r;
    EXPECT_EQ(testutil::ReadFile(ocrCachePath(pdf, whole.tools)), *r);
  }
  log::SetStderrEnabled(true);
}

// Pages past the cap, and pages OCR could not read, are left out of the text: the reading says
// so, in every reading of the document, the cached ones included. A page that failed is read
// again next time rather than cached as missing.
TEST(ExtractText, ReadingThatLeavesPagesOutSaysSo) {
  log::SetStderrEnabled(false);
  struct Case {
    int pages, failing;
    std::string note;
    int parts;
    bool cached;
  };
  const Case cases[] = {
      {14, 0, "letti 10 di 14 pagine", 10, true},
      {10, 0, "", 10, true},  // exactly the cap: nothing left out
      {6, 0, "", 6, true},
      {6, 4, "letti 5 di 6 pagine", 5, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string pdf = dir.Write("scan.pdf", "%PDF-1.4 pagine " + std::to_string(c.pages) + "/" + std::to_string(c.failing));
    FakeScan scan(c.pages, 0, c.failing);
    std::string note = "vecchia nota";
    auto r = extractText(pdf, "PDF_NATIVO", &note, nullptr, {}, scan.tools);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(note, c.note) << c.pages << "/" << c.failing;
    EXPECT_EQ(CountParts(*r), c.parts);
    EXPECT_EQ(fs::exists(ocrCachePath(pdf, scan.tools)), c.cached) << c.pages << "/" << c.failing;
    int runs = scan.Runs();
    auto again = extractText(pdf, "IMMAGINE", &note, nullptr, {}, scan.tools);
    ASSERT_TRUE(again);
    EXPECT_EQ(note, c.note) << "second reading of " << c.pages << "/" << c.failing;
    if (c.cached) {
      EXPECT_EQ(scan.Runs(), runs);  // from the cache, the note told again
    }
  }
  log::SetStderrEnabled(true);
}

TEST(ExtractText, TextPDFThroughPdftotext) {
  TempDir dir;
  std::string pdf = dir.Write("lettera.pdf", testutil::TextPDF({{"LETTERA DI DIMISSIONE", "Diagnosi: scompenso cardiaco cronico in paziente iperteso."}}));
  auto r = extractText(pdf, "PDF_NATIVO");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_NE(r->find("scompenso cardiaco cronico"), std::string::npos) << *r;
  EXPECT_FALSE(fs::exists(ocrCachePath(pdf)));  // a text layer is never cached
}

// The real tools on the demonstration scans: one page each.
TEST(ExtractText, DemonstrationScansThroughTesseract) {
  TempDir dir;
  std::string demo = testutil::SourceDir() + "/demo/Referti demo/";
  struct Case {
    std::string file, format;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"visita_neurologica_scansione.png", "IMMAGINE", {"NEUROLOGIA", "memoria", "Paziente"}},
      {"ecografia_addome_scansione.pdf", "PDF_NATIVO", {"ECOGRAFIA", "Fegato", "Paziente"}},
  };
  for (const auto& c : cases) {
    std::string path = dir.path() + "/" + c.file;
    fs::copy_file(demo + c.file, path);
    auto r = extractText(path, c.format);
    ASSERT_TRUE(r) << c.file << ": " << r.error().message;
    for (const auto& w : c.words) EXPECT_NE(r->find(w), std::string::npos) << c.file << " lacks " << w << ":\n" << *r;
    EXPECT_EQ(testutil::ReadFile(ocrCachePath(path)), *r) << c.file;
  }
}

}  // namespace
}  // namespace breluna::parser
