// Crafted packages and documents that expand far beyond their size: each must cost little and
// come out unread with its reason, while an ordinary report of the same kind still reads.
#include "parser/read_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "common/cancel.h"
#include "parser/cda2.h"
#include "parser/parse_file.h"
#include "parser/readers.h"
#include "parser/pdf_fixture.h"
#include "testutil.h"

namespace breluna::parser {
namespace {

using testutil::TempDir;

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

const char kLetter[] =
    "AZIENDA OSPEDALIERA SAN MATTEO\nUO Cardiologia\nLettera di dimissione del 12/03/2024\n"
    "Diagnosi: scompenso cardiaco cronico in cardiopatia ipertensiva, FE 40%.\n"
    "Terapia: bisoprololo 2,5 mg die, furosemide 25 mg die.\n";

TEST(PackageBudget, ZeroBombOfNestedPdfsIsUnreadWithinTheBudget) {
  TempDir dir;
  std::string path = testutil::WriteZeroBombPackage(dir, "pacchetto.pdf");
  double start = CpuSeconds();
  auto doc = ParseFile(path);
  double spent = CpuSeconds() - start;
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->Valido);
  EXPECT_EQ(doc->Errore, packageOverBudgetReason());
  EXPECT_TRUE(doc->Testo.empty());
  EXPECT_FALSE(doc->CDA2);
  // Before the package-wide budget this took half a minute of CPU; one budget costs well under
  // a second even on a slow machine.
  EXPECT_LT(spent, 10.0);
}

TEST(PackageBudget, TextPartsCountBlankBytesAndOrdinaryPackagesStillRead) {
  TempDir dir;
  std::string blank(3u << 20, ' ');
  struct Case {
    std::string name;
    std::map<std::string, std::string> entries;
    bool valid;
    std::string error;
  } cases[] = {
      // Blank parts trim to nothing but were inflated all the same: they count.
      {"blank.zip", {{"a.txt", blank}, {"b.txt", blank}, {"c.txt", blank}, {"d.txt", kLetter}}, false, textOverCapReason()},
      {"lines.zip", {{"a.txt", std::string(9u << 20, '\n')}}, false, textOverCapReason()},
      // The same letter beside a small blank part is a report.
      {"ok.zip", {{"a.txt", "   \n\n  "}, {"b.txt", kLetter}, {"p1.jpg", "x"}}, true, ""},
  };
  for (const auto& c : cases) {
    auto doc = ParseFile(dir.WriteZip(c.name, c.entries));
    ASSERT_TRUE(doc) << c.name;
    EXPECT_EQ(doc->Valido, c.valid) << c.name;
    EXPECT_EQ(doc->Errore, c.error) << c.name;
    if (c.valid) EXPECT_TRUE(doc->Testo.find("scompenso cardiaco") != std::string::npos) << c.name;
    else EXPECT_TRUE(doc->Testo.empty()) << c.name;
  }
}

TEST(PackageBudget, CancelledOrLateReadStopsInsideThePackage) {
  TempDir dir;
  std::string path = testutil::WriteZeroBombPackage(dir, "pacchetto.zip");
  {
    std::stop_source stop;
    stop.request_stop();
    ScopedStopToken scope(stop.get_token());
    auto doc = ParseFile(path);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->Valido);
    EXPECT_EQ(doc->Errore, "lettura annullata");
  }
  {
    ScopedDeadline late(std::chrono::steady_clock::now());
    auto doc = ParseFile(path);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->Valido);
    EXPECT_EQ(doc->Errore, "non analizzato: tempo esaurito");
  }
  // The deadline and the token are the thread's only while installed.
  auto doc = ParseFile(dir.WriteZip("lettera.zip", {{"lettera.txt", kLetter}}));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->Valido) << doc->Errore;
}

// A cancellation from another thread reaches an inflate that is already running.
TEST(PackageBudget, StopFromAnotherThreadEndsARunningInflate) {
  std::string pdf = testutil::ZeroStreamPDF(17, 15u << 20);
  std::stop_source stop;
  std::optional<std::string> xml;
  double elapsed = 0;
  std::thread worker([&] {
    ScopedStopToken scope(stop.get_token());
    InflateBudget unlimited(~0ull);
    auto t0 = std::chrono::steady_clock::now();
    for (int round = 0; round < 1000 && !StopRequested(); ++round) xml = ExtractCDA2FromPDF(pdf, unlimited);
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto asked = std::chrono::steady_clock::now();
  stop.request_stop();
  worker.join();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 0.5);
  EXPECT_FALSE(xml);
  EXPECT_GT(elapsed, 0.1);
}

TEST(TextCap, LongRichTextAndWordDocumentsAreRefusedWithTheirReason) {
  TempDir dir;
  std::string words;
  for (int i = 0; words.size() < (32u << 20); ++i) words += "<w:r><w:t>parola ripetuta senza fine </w:t></w:r>";
  std::string docxBomb = dir.WriteZip("gonfio.docx", {{"word/document.xml", "<w:document><w:body>" + words + "</w:body></w:document>"}});
  words.clear();
  words.shrink_to_fit();
  std::string docxOk = dir.WriteZip("visita.docx", {{"word/document.xml", std::string("<w:document><w:t>") + kLetter + "</w:t></w:document>"}});

  // A single line of 100 MB: refused before it is read.
  std::string rtfHuge = dir.path() + "/riga.rtf";
  {
    std::ofstream out(rtfHuge, std::ios::binary);
    out << "{\\rtf1 ";
    std::string chunk(1u << 20, 'a');
    for (int i = 0; i < 100; ++i) out << chunk;
    out << "}";
  }
  // Under the file cap, but its text is past the text cap.
  std::string longText;
  while (longText.size() < (9u << 20)) longText += "referto lungo senza fine ";
  std::string rtfLong = dir.Write("lunga.rtf", "{\\rtf1 " + longText + "}");
  // A large picture with a short letter: pictures are no text, the letter reads.
  std::string rtfPicture =
      dir.Write("foto.rtf", "{\\rtf1{\\pict\\pngblip " + std::string(20u << 20, 'f') + "}" + std::string(kLetter) + "}");

  struct Case {
    std::string path;
    bool valid;
    std::string error;
  } cases[] = {
      {docxBomb, false, textOverCapReason()},
      {rtfHuge, false, textOverCapReason()},
      {rtfLong, false, textOverCapReason()},
      {docxOk, true, ""},
      {rtfPicture, true, ""},
  };
  for (const auto& c : cases) {
    auto doc = ParseFile(c.path);
    ASSERT_TRUE(doc) << c.path;
    EXPECT_EQ(doc->Valido, c.valid) << c.path;
    EXPECT_EQ(doc->Errore, c.error) << c.path;
    EXPECT_EQ(doc->Testo.find("scompenso") != std::string::npos, c.valid) << c.path;
  }
}

}  // namespace
}  // namespace breluna::parser
