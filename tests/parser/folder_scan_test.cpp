#include "parser/folder_scan.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include <thread>

#include "common/cancel.h"
#include "parser/extract_text.h"
#include "testutil.h"

namespace breluna::parser {
namespace {

using testutil::TempDir;

std::vector<std::string> Names(const std::vector<ParsedDocument>& docs) {
  std::vector<std::string> out;
  for (const auto& d : docs) out.push_back(d.NomeFile);
  return out;
}

TEST(FolderScan, ReadsReadableFilesAndSkipsTheRest) {
  TempDir dir;
  dir.Write("a.pdf", "%PDF-1.4 x");
  dir.Write("b.txt", "testo");
  dir.Write("certificato_x.pdf", "%PDF-1.4 x");
  dir.Write("docs/c.pdf", "%PDF-1.4 x");
  std::vector<std::tuple<int, int, std::string>> calls;
  auto docs = ParseDirectoryProgress(dir.path(), [&](int d, int t, const std::string& n) { calls.emplace_back(d, t, n); });
  ASSERT_TRUE(docs);
  // The filled certificate is listed unread (FilledCertificatesAreListedUnread), not read.
  EXPECT_EQ(Names(*docs), (std::vector<std::string>{"a.pdf", "certificato_x.pdf"}));
  EXPECT_FALSE((*docs)[1].Valido);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_tuple(1, 2, std::string("a.pdf")));
  EXPECT_EQ(calls[1], std::make_tuple(2, 2, std::string("certificato_x.pdf")));
}

// A file the scan leaves out by its name (a filled certificate) is said, never silently lost: a
// GP's certificate scanned under that name is a report the physician must know was not read.
// Near-misses: names that only contain the word, an earlier certificate (read for the request
// type), a name of another type.
TEST(FolderScan, FilledCertificatesAreListedUnread) {
  TempDir dir;
  dir.Write("certificato_medico_curante.jpg", "\xFF\xD8\xFF\xE0 scansione");
  dir.Write("Vecchi/Certificato-invalidita.PDF", "%PDF-1.4 c");
  dir.Write("referto_certificato_anamnestico.pdf", "%PDF-1.4 r");
  dir.Write("certificati_vaccinali.pdf", "%PDF-1.4 v");
  dir.Write("certificato_note.txt", "appunti");
  dir.Write("Certificato_4411_02-02-2022_rivedibile.pdf", "%PDF-1.4 p");
  auto docs = ParseDirectoryProgress(dir.path(), nullptr);
  ASSERT_TRUE(docs);
  std::map<std::string, std::string> unread;
  std::vector<std::string> read;
  for (const auto& d : *docs) {
    if (d.Errore == kNonLettoCertificato) unread[d.Percorso] = d.Errore;
    else read.push_back(d.Percorso);
  }
  EXPECT_EQ(unread.size(), 2u);
  EXPECT_TRUE(unread.contains("certificato_medico_curante.jpg"));
  EXPECT_TRUE(unread.contains("Vecchi/Certificato-invalidita.PDF"));
  for (const auto& d : *docs) {
    if (d.Errore == kNonLettoCertificato) {
      EXPECT_FALSE(d.Valido) << d.Percorso;
    }
  }
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::string>{"Certificato_4411_02-02-2022_rivedibile.pdf", "certificati_vaccinali.pdf",
                                            "referto_certificato_anamnestico.pdf"}));
  EXPECT_EQ(contaDocumenti(dir.path(), 1), 5);
  EXPECT_TRUE(kNonLettoCertificato.starts_with("non letto: "));
  // The viewer still serves only what is read.
  for (const auto& p : scannedDocumentPaths(dir.path())) EXPECT_EQ(p.find("medico_curante"), std::string::npos) << p;
}

// A report saved in a format the scan cannot read (an electronic-record XML, a signed .p7m, a Word
// 97 letter, a TIFF scan) is listed unread with the format and what to do, in subfolders too and
// in the count the progress bar uses; plain notes and readable reports are not.
TEST(FolderScan, ReportsOfAKindNotReadAreListedUnread) {
  TempDir dir;
  dir.Write("fse_dimissione.XML", "<ClinicalDocument/>");
  dir.Write("2024/lettera_firmata.pdf.p7m", "0\x82 firmato");
  dir.Write("2024/visita.doc", "\xD0\xCF\x11\xE0 word");
  dir.Write("scansione.tiff", "II*\0 tiff");
  dir.Write("appunti.txt", "da chiamare");
  dir.Write("referto.pdf", "%PDF-1.4 r");
  auto docs = ParseDirectoryProgress(dir.path(), nullptr);
  ASSERT_TRUE(docs);
  std::map<std::string, std::string> unread;
  for (const auto& d : *docs)
    if (!d.Errore.empty() && d.Errore.starts_with("non letto: il formato")) unread[d.Percorso] = d.Errore;
  EXPECT_EQ(unread.size(), 4u);
  EXPECT_EQ(unread["fse_dimissione.XML"],
            "non letto: il formato XML non è letto; se è un referto, salvarlo come PDF, immagine PNG o JPEG, DOCX o RTF");
  EXPECT_TRUE(unread.contains("2024/lettera_firmata.pdf.p7m"));
  EXPECT_TRUE(unread.contains("2024/visita.doc"));
  EXPECT_TRUE(unread.contains("scansione.tiff"));
  for (const auto& d : *docs) EXPECT_NE(d.NomeFile, "appunti.txt");
  EXPECT_EQ(contaDocumenti(dir.path(), 1), 5);
  EXPECT_EQ(formatoNonLetto("referto.pdf"), "");
  EXPECT_EQ(formatoNonLetto("note.txt"), "");
}

TEST(FolderScan, OneLevelOfSubfoldersInByteOrder) {
  TempDir dir;
  // Distinct contents: equal files would be read once (IdenticalFilesAreReadOnce).
  dir.Write("Esami/d.jpg", "\xFF\xD8\xFF\xE0");
  dir.Write("Esami/z.pdf", "%PDF z1");
  dir.Write("Esami/deep/e.pdf", "%PDF e");
  dir.Write("B.pdf", "%PDF b");
  dir.Write("f.rtf", "{\\rtf1}");
  dir.Write("altri/z.pdf", "%PDF z2");
  dir.Write(".git/g.pdf", "%PDF g");
  dir.Write("Da Stampare/h.pdf", "%PDF h");
  dir.Write("CERTIFICATO-2024.PDF", "%PDF c");
  dir.Write("Ricevuta_1.pdf", "%PDF r");
  std::vector<int> totals;
  auto docs = ParseDirectoryProgress(dir.path(), [&](int, int t, const std::string&) { totals.push_back(t); });
  ASSERT_TRUE(docs);
  EXPECT_EQ(Names(*docs), (std::vector<std::string>{"B.pdf", "CERTIFICATO-2024.PDF", "d.jpg", "z.pdf", "Ricevuta_1.pdf",
                                                     "z.pdf", "f.rtf"}));
  // Two files of one name in two subfolders are told apart by their place.
  std::vector<std::string> places;
  for (const auto& d : *docs) places.push_back(d.Percorso);
  EXPECT_EQ(places, (std::vector<std::string>{"B.pdf", "CERTIFICATO-2024.PDF", "Esami/d.jpg", "Esami/z.pdf", "Ricevuta_1.pdf",
                                              "altri/z.pdf", "f.rtf"}));
  EXPECT_EQ((*docs)[1].Errore, kNonLettoCertificato);
  EXPECT_EQ(totals, std::vector<int>(7, 7));
  EXPECT_EQ((*docs)[4].Formato, FormatoFile::CERTIFICATO_INPS);
  EXPECT_EQ(contaDocumenti(dir.path(), 1), 7);
  EXPECT_EQ(contaDocumenti(dir.path(), 2), 8);

  auto noProgress = ParseDirectoryProgress(dir.path(), nullptr);
  ASSERT_TRUE(noProgress);
  EXPECT_EQ(Names(*noProgress), Names(*docs));
}

TEST(FolderScan, ListingFailures) {
  TempDir dir;
  auto missing = ParseDirectoryProgress(dir.path() + "/nope", nullptr);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("lettura directory " + dir.path() + "/nope: ")) << missing.error().message;
  ASSERT_TRUE(missing.error().cause);

  dir.Write("a.pdf", "%PDF");
  dir.Write("sub/b.pdf", "%PDF");
  std::string sub = dir.path() + "/sub";
  DirLister fixed = [&](const std::string& folder) -> Result<std::vector<DirEntry>> {
    if (folder == sub) return Fail("permesso negato");
    return std::vector<DirEntry>{{"a.pdf", false}, {"sub", true}};
  };
  auto docs = ParseDirectoryProgress(dir.path(), nullptr, Time{}, fixed);
  ASSERT_TRUE(docs);
  EXPECT_EQ(Names(*docs), std::vector<std::string>{"a.pdf"});
  EXPECT_EQ(contaDocumenti(dir.path(), 1, fixed), 1);
}

TEST(FolderScan, UnreadableFileBecomesAPlaceholder) {
  TempDir dir;
  DirLister ghost = [](const std::string&) -> Result<std::vector<DirEntry>> {
    return std::vector<DirEntry>{{"ghost.pdf", false}};
  };
  auto docs = ParseDirectoryProgress(dir.path(), nullptr, Time{}, ghost);
  ASSERT_TRUE(docs);
  ASSERT_EQ(docs->size(), 1u);
  EXPECT_EQ((*docs)[0].NomeFile, "ghost.pdf");
  EXPECT_EQ((*docs)[0].Formato, FormatoFile::SCONOSCIUTO);
  EXPECT_FALSE((*docs)[0].Valido);
  EXPECT_FALSE((*docs)[0].Errore.empty());
}

// A folder as a hostile neighbour may lay it out: links to outside files, devices and folders,
// a FIFO and a socket named like reports, a sparse 3 GB "PDF". None is read (a FIFO would block,
// /dev/zero never ends); each is listed with its reason, and the genuine report is still read.
TEST(FolderScan, HostileEntriesAreListedUnreadAndTheRestIsRead) {
  TempDir dir, outside;
  dir.Write("lettera.rtf", "{\\rtf1 Paziente con ipertensione arteriosa in terapia con ramipril da anni.}");
  std::string secret = outside.Write("segreto.rtf", "{\\rtf1 testo di un altro paziente che non va letto mai}");
  outside.Write("altra/c.pdf", "%PDF");
  ASSERT_EQ(::symlink(secret.c_str(), (dir.path() + "/link.rtf").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir.path() + "/zero.pdf").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/passwd", (dir.path() + "/passwd.rtf").c_str()), 0);
  ASSERT_EQ(::symlink((outside.path() + "/altra").c_str(), (dir.path() + "/cartella").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo.pdf").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = dir.path() + "/presa.pdf";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sockPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string huge = dir.Write("enorme.pdf", "%PDF-1.4\n");
  ASSERT_EQ(::truncate(huge.c_str(), 3ll << 30), 0);  // sparse: no disk used
  ASSERT_EQ(::symlink("/dev/zero", (dir.path() + "/zero.txt").c_str()), 0);  // not a report name: ignored

  auto start = std::chrono::steady_clock::now();
  auto docs = ParseDirectoryProgress(dir.path(), nullptr);
  ::close(sock);
  ASSERT_TRUE(docs);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  std::map<std::string, std::string> errors;
  for (const auto& d : *docs) errors[d.NomeFile] = d.Errore;
  std::map<std::string, std::string> want = {
      {"cartella", "non letto: collegamento simbolico: non seguito"},
      {"enorme.pdf", "enorme.pdf: file troppo grande (3072.0 MB, limite 200.0 MB)"},
      {"fifo.pdf", "non letto: FIFO: non è un file regolare"},
      {"lettera.rtf", ""},
      {"link.rtf", "non letto: collegamento simbolico: non seguito"},
      {"passwd.rtf", "non letto: collegamento simbolico: non seguito"},
      {"presa.pdf", "non letto: socket: non è un file regolare"},
      {"zero.pdf", "non letto: collegamento simbolico: non seguito"},
  };
  EXPECT_EQ(errors, want);
  for (const auto& d : *docs) {
    EXPECT_EQ(d.Valido, d.NomeFile == "lettera.rtf") << d.NomeFile;
    EXPECT_EQ(d.Testo.find("altro paziente"), std::string::npos) << d.NomeFile;
    if (d.NomeFile == "lettera.rtf") {
      EXPECT_NE(d.Testo.find("ipertensione arteriosa"), std::string::npos) << d.Testo;
    }
  }
  EXPECT_EQ(contaDocumenti(dir.path(), 1), static_cast<int>(docs->size()));
  // What a viewer may serve: regular files only (the oversized one streams, it is never read whole).
  EXPECT_EQ(scannedDocumentPaths(dir.path()),
            (std::vector<std::string>{dir.path() + "/enorme.pdf", dir.path() + "/lettera.rtf"}));
}

// A folder that takes longer than its budget: what was read makes the picture, the rest is
// listed as not analysed rather than silently missing.
TEST(FolderScan, TimeBudgetListsTheRestAsNotAnalysed) {
  TempDir dir;
  for (const char* n : {"a.rtf", "b.rtf", "c.rtf", "d.rtf"})
    dir.Write(n, "{\\rtf1 Paziente con ipertensione arteriosa in terapia con ramipril da anni.}");
  setenv("BRELUNA_TEMPO_ANALISI", "1", 1);
  auto docs = ParseDirectoryProgress(dir.path(), [&](int done, int, const std::string&) {
    // The budget runs out while b.rtf is read.
    if (done == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  });
  unsetenv("BRELUNA_TEMPO_ANALISI");
  ASSERT_TRUE(docs);
  std::vector<std::string> errors;
  for (const auto& d : *docs) errors.push_back(d.NomeFile + ": " + d.Errore);
  EXPECT_EQ(errors, (std::vector<std::string>{"a.rtf: ", "b.rtf: ", "c.rtf: non analizzato: tempo esaurito",
                                              "d.rtf: non analizzato: tempo esaurito"}));
  EXPECT_FALSE((*docs)[3].Valido);

  setenv("BRELUNA_TEMPO_ANALISI", "12", 1);
  EXPECT_EQ(scanTimeBudget(), std::chrono::seconds(12));
  setenv("BRELUNA_TEMPO_ANALISI", "dodici", 1);
  EXPECT_EQ(scanTimeBudget(), kScanTimeBudget);
  unsetenv("BRELUNA_TEMPO_ANALISI");
}

// A report saved twice (a copy in a subfolder, another beside it) is read once: the reading,
// which for a scan means minutes of OCR, runs for the first file in scan order only; each copy is
// listed under its own name with the file it repeats and that file's reading, and the file whose
// name does not mark a copy is the one kept. A file that
// differs by one byte, and a file the gate refuses, are read (and refused) on their own.
TEST(FolderScan, IdenticalFilesAreReadOnce) {
  TempDir dir;
  std::string scan = "%PDF-1.4 scansione di una lettera di dimissione";
  dir.Write("Esami/lettera (1).pdf", scan);
  dir.Write("lettera.pdf", scan);
  dir.Write("lettera copia.pdf", scan);
  dir.Write("lettera bis.pdf", scan + " ");
  ASSERT_EQ(::symlink((dir.path() + "/lettera.pdf").c_str(), (dir.path() + "/collegata.pdf").c_str()), 0);
  std::vector<std::string> reads;
  const TextExtractor ocr = [&](const std::string& path, std::string_view) -> Result<std::string> {
    reads.push_back(path.substr(dir.path().size() + 1));
    return std::string("Lettera di dimissione: scompenso cardiaco cronico in fibrillazione atriale permanente.");
  };
  int progressCalls = 0;
  auto docs = ParseDirectoryProgress(dir.path(), [&](int, int, const std::string&) { ++progressCalls; }, Time{}, ListDirectory, ocr);
  ASSERT_TRUE(docs);
  EXPECT_EQ(reads, (std::vector<std::string>{"Esami/lettera (1).pdf", "lettera bis.pdf"}));
  EXPECT_EQ(progressCalls, 5);
  std::vector<std::string> rows;
  for (const auto& d : *docs)
    rows.push_back(d.Percorso + " <" + d.CopiaDi + "> " + (d.Valido ? "letto" : d.Errore) + (d.Testo.empty() ? "" : " con testo"));
  // A copy, an unread entry and an original taking over a copy's reading each keep their own place.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Esami/lettera (1).pdf <lettera.pdf> letto con testo",
                      "collegata.pdf <> non letto: collegamento simbolico: non seguito",
                      "lettera bis.pdf <> letto con testo",
                      "lettera copia.pdf <lettera.pdf> letto con testo",
                      "lettera.pdf <> letto con testo",
                  }));
}

// Of two identical files, the one whose name marks a copy is the one left out, whether it comes
// first or last in the folder's order; two names that both mark a copy, or neither, keep the
// scan order.
TEST(FolderScan, TheFileNamedAsACopyIsLeftOut) {
  struct Case {
    std::vector<std::string> names;  // in scan order
    std::string original;
  } cases[] = {
      {{"Copia di visita.rtf", "visita.rtf"}, "visita.rtf"},
      {{"visita (copia).rtf", "visita.rtf"}, "visita.rtf"},
      {{"eco - Copia.rtf", "eco.rtf"}, "eco.rtf"},
      {{"ecg (2).rtf", "ecg.rtf"}, "ecg.rtf"},
      {{"lettera.rtf", "lettera (1).rtf"}, "lettera.rtf"},
      {{"emocromo 2024 (12).rtf", "emocromo.rtf"}, "emocromo.rtf"},
      // A year or a code in brackets is no counter of copies.
      {{"eco (2024).rtf", "eco.rtf"}, "eco (2024).rtf"},
      {{"Copia di a.rtf", "copia di b.rtf"}, "Copia di a.rtf"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& n : c.names) dir.Write(n, "{\\rtf1 Visita cardiologica del 03/02/2025. Ipertensione arteriosa.}");
    auto docs = ParseDirectoryProgress(dir.path(), nullptr);
    ASSERT_TRUE(docs);
    std::vector<std::string> originals;
    for (const auto& d : *docs)
      if (d.CopiaDi.empty()) originals.push_back(d.NomeFile);
    EXPECT_EQ(originals, std::vector<std::string>{c.original}) << c.names.front();
  }
}

// A scan whose work is cancelled (a newer open) stops before the next file and says so; with a
// stop requested before it starts, nothing at all is read.
TEST(FolderScan, CancelledScanStopsBeforeTheNextFile) {
  TempDir dir;
  for (const char* n : {"a.pdf", "b.pdf", "c.pdf"}) dir.Write(n, std::string("%PDF-1.4 ") + n);
  std::stop_source stop;
  std::vector<std::string> reads;
  const TextExtractor ocr = [&](const std::string& path, std::string_view) -> Result<std::string> {
    reads.push_back(path.substr(dir.path().size() + 1));
    if (reads.size() == 2) stop.request_stop();  // the physician opens another folder meanwhile
    return std::string("Referto con testo sufficiente per essere letto dal programma senza OCR.");
  };
  {
    ScopedStopToken scope(stop.get_token());
    auto docs = ParseDirectoryProgress(dir.path(), nullptr, Time{}, ListDirectory, ocr);
    ASSERT_FALSE(docs);
    EXPECT_EQ(docs.error().message, kScanCancelled);
    EXPECT_EQ(reads, (std::vector<std::string>{"a.pdf", "b.pdf"}));
    reads.clear();
    EXPECT_FALSE(ParseDirectoryProgress(dir.path(), nullptr, Time{}, ListDirectory, ocr));
    EXPECT_TRUE(reads.empty());
  }
  auto again = ParseDirectoryProgress(dir.path(), nullptr, Time{}, ListDirectory, ocr);  // no stop on this thread any more
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 3u);
}

TEST(FolderScan, ViewerListsExactlyWhatTheScanReads) {
  TempDir dir;
  dir.Write("a.pdf", "%PDF");
  dir.Write("Esami/b.pdf", "%PDF");
  dir.Write("Esami/deep/c.pdf", "%PDF");
  dir.Write("docs/manuale.pdf", "%PDF");
  dir.Write("Da Stampare/d.pdf", "%PDF");
  dir.Write(".git/e.pdf", "%PDF");
  dir.Write("note.txt", "x");
  EXPECT_EQ(scannedDocumentPaths(dir.path()),
            (std::vector<std::string>{dir.path() + "/a.pdf", dir.path() + "/Esami/b.pdf"}));
}

TEST(DocumentoDaLeggere, ExtensionsAndCertificatePrefixes) {
  struct Case {
    const char* name;
    bool want;
  };
  Case cases[] = {{"a.pdf", true},         {"a.JPEG", true},          {"a.docx", true},
                  {"a.doc", false},        {"a.txt", false},          {"certificato_1.pdf", false},
                  {"Certificato-1.pdf", false}, {"certificati.pdf", true}, {"Ricevuta_1.pdf", true},
                  {"noext", false},
                  // An earlier certificate (prefix, protocol number, "_") is read.
                  {"Certificato_123_15-03-2021_x.pdf", true}, {"certificato_7_x.PDF", true},
                  {"certificato__x.pdf", false}, {"certificato_12a_x.pdf", false}, {"certificato_12_x.txt", false}};
  for (const auto& c : cases) EXPECT_EQ(documentoDaLeggere(c.name), c.want) << c.name;
  EXPECT_TRUE(nomeCertificatoPrecedente("vecchi/Certificato_123_15-03-2021_x.pdf"));
  EXPECT_FALSE(nomeCertificatoPrecedente("certificato_123_/referto.pdf"));  // a folder's name does not count
}

}  // namespace
}  // namespace breluna::parser
