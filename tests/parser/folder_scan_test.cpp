#include "parser/folder_scan.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(Names(*docs), std::vector<std::string>{"a.pdf"});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_tuple(1, 1, std::string("a.pdf")));
}

TEST(FolderScan, OneLevelOfSubfoldersInByteOrder) {
  TempDir dir;
  dir.Write("Esami/d.jpg", "\xFF\xD8\xFF\xE0");
  dir.Write("Esami/z.pdf", "%PDF");
  dir.Write("Esami/deep/e.pdf", "%PDF");
  dir.Write("B.pdf", "%PDF");
  dir.Write("f.rtf", "{\\rtf1}");
  dir.Write("altri/z.pdf", "%PDF");
  dir.Write(".git/g.pdf", "%PDF");
  dir.Write("Da Stampare/h.pdf", "%PDF");
  dir.Write("CERTIFICATO-2024.PDF", "%PDF");
  dir.Write("Ricevuta_1.pdf", "%PDF");
  std::vector<int> totals;
  auto docs = ParseDirectoryProgress(dir.path(), [&](int, int t, const std::string&) { totals.push_back(t); });
  ASSERT_TRUE(docs);
  EXPECT_EQ(Names(*docs), (std::vector<std::string>{"B.pdf", "d.jpg", "z.pdf", "Ricevuta_1.pdf", "z.pdf", "f.rtf"}));
  EXPECT_EQ(totals, std::vector<int>(6, 6));
  EXPECT_EQ((*docs)[3].Formato, FormatoFile::CERTIFICATO_INPS);
  EXPECT_EQ(contaDocumenti(dir.path(), 1), 6);
  EXPECT_EQ(contaDocumenti(dir.path(), 2), 7);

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
  ScopedDirLister fixed([&](const std::string& folder) -> Result<std::vector<DirEntry>> {
    if (folder == sub) return Fail("permesso negato");
    return std::vector<DirEntry>{{"a.pdf", false}, {"sub", true}};
  });
  auto docs = ParseDirectoryProgress(dir.path(), nullptr);
  ASSERT_TRUE(docs);
  EXPECT_EQ(Names(*docs), std::vector<std::string>{"a.pdf"});
  EXPECT_EQ(contaDocumenti(dir.path(), 1), 1);
}

TEST(FolderScan, UnreadableFileBecomesAPlaceholder) {
  TempDir dir;
  ScopedDirLister lister([&](const std::string&) -> Result<std::vector<DirEntry>> {
    return std::vector<DirEntry>{{"ghost.pdf", false}};
  });
  auto docs = ParseDirectoryProgress(dir.path(), nullptr);
  ASSERT_TRUE(docs);
  ASSERT_EQ(docs->size(), 1u);
  EXPECT_EQ((*docs)[0].NomeFile, "ghost.pdf");
  EXPECT_EQ((*docs)[0].Formato, FormatoFile::SCONOSCIUTO);
  EXPECT_FALSE((*docs)[0].Valido);
  EXPECT_FALSE((*docs)[0].Errore.empty());
}

TEST(DocumentoDaLeggere, ExtensionsAndCertificatePrefixes) {
  struct Case {
    const char* name;
    bool want;
  };
  Case cases[] = {{"a.pdf", true},         {"a.JPEG", true},          {"a.docx", true},
                  {"a.doc", false},        {"a.txt", false},          {"certificato_1.pdf", false},
                  {"Certificato-1.pdf", false}, {"certificati.pdf", true}, {"Ricevuta_1.pdf", true},
                  {"noext", false}};
  for (const auto& c : cases) EXPECT_EQ(documentoDaLeggere(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace breluna::parser
