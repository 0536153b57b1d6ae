#include "app/lifecycle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/web_files.h"
#include "common/log.h"
#include "common/private_dir.h"
#include "testutil.h"

namespace breluna::app {
namespace {
namespace fs = std::filesystem;

TEST(SweepStaleUploadDirs, RemovesOnlyOwnUploadEntriesAndNeverFollowsALink) {
  testutil::TempDir tmp, elsewhere;
  tmp.Write("breluna_ref_x/referto.pdf", "%PDF");
  tmp.Write("breluna_ref_x/sub/b.txt", "b");
  tmp.Write("breluna_ref_file", "stale file");
  std::string target = elsewhere.Write("kept/referto.pdf", "%PDF");
  ASSERT_EQ(symlink((elsewhere.path() + "/kept").c_str(), (tmp.path() + "/breluna_ref_link").c_str()), 0);
  // A link inside a stale folder goes with the folder; what it points at stays.
  ASSERT_EQ(symlink(elsewhere.path().c_str(), (tmp.path() + "/breluna_ref_x/out").c_str()), 0);
  tmp.Write("breluna_refx/a.txt", "not an upload folder");
  // Another user's folder (only root can make one here) is not ours to delete.
  bool foreign = geteuid() == 0;
  if (foreign) {
    tmp.Write("breluna_ref_altrui/a.txt", "another user's upload");
    ASSERT_EQ(chown((tmp.path() + "/breluna_ref_altrui").c_str(), 65534, 65534), 0);
  }
  tmp.Write("altro/breluna_ref_y/a.txt", "not in the temporary folder itself");

  setenv("TMPDIR", tmp.path().c_str(), 1);
  sweepStaleUploadDirs();
  unsetenv("TMPDIR");

  for (const char* gone : {"breluna_ref_x", "breluna_ref_file", "breluna_ref_link"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() + "/" + gone))) << gone;
  for (const char* kept : {"breluna_refx/a.txt", "altro/breluna_ref_y/a.txt"})
    EXPECT_TRUE(fs::exists(tmp.path() + "/" + kept)) << kept;
  EXPECT_EQ(testutil::ReadFile(target), "%PDF");
  if (foreign) EXPECT_TRUE(fs::exists(tmp.path() + "/breluna_ref_altrui/a.txt"));
}

// A second instance starting up leaves the first one's live folders (upload copies, OCR pages)
// alone and removes those whose owner is gone.
TEST(SweepStaleUploadDirs, LeavesALiveInstancesFoldersAlone) {
  testutil::TempDir tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  std::string live = tmp.Write("breluna_ref_live/referto.pdf", "%PDF");
  ASSERT_TRUE(ClaimFolder(tmp.path() + "/breluna_ref_live"));
  auto ocr = PrivateTempDir::Create("tormex-ocr-");
  ASSERT_TRUE(ocr);
  tmp.Write(fs::path(ocr->path()).filename().string() + "/page-1.jpg", "x");
  // A dead instance's leftovers: the folders with their lock files nobody holds any more.
  tmp.Write("breluna_ref_dead/referto.pdf", "%PDF");
  tmp.Write("breluna_ref_dead.lock", "12345\n");
  tmp.Write("tormex-ocr-dead/page-1.jpg", "x");
  tmp.Write("tormex-ocr-dead.lock", "12345\n");
  tmp.Write("breluna_pagine_dead/pagina-1.png", "x");  // the viewer's page images

  sweepStaleUploadDirs();
  EXPECT_EQ(testutil::ReadFile(live), "%PDF");
  EXPECT_TRUE(fs::exists(ocr->path() + "/page-1.jpg"));
  EXPECT_TRUE(fs::exists(ocr->path() + ".lock"));
  for (const char* gone : {"breluna_ref_dead", "breluna_ref_dead.lock", "tormex-ocr-dead", "tormex-ocr-dead.lock", "breluna_pagine_dead"})
    EXPECT_FALSE(fs::exists(tmp.path() + "/" + gone)) << gone;

  // Released, the folder is stale like any other.
  ReleaseFolder(tmp.path() + "/breluna_ref_live");
  sweepStaleUploadDirs();
  EXPECT_FALSE(fs::exists(tmp.path() + "/breluna_ref_live"));
  unsetenv("TMPDIR");
}

TEST(EmbeddedWebFiles, ServeThePageAndNothingOutsideIt) {
  auto files = EmbeddedWebFiles();
  ASSERT_TRUE(files) << files.error().message;
  auto get = [&](std::string path) {
    Request r;
    r.path = std::move(path);
    return (*files)(r);
  };
  auto index = get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(get("/index.html")->body, index->body);
  // The page's code is in modules, which the browser runs only with a JavaScript type; the first
  // one fetches the view model before the others load.
  EXPECT_NE(index->body.find("<script type=\"module\" src=\"js/start.js\">"), std::string::npos);
  EXPECT_NE(get("/js/start.js")->body.find("/api/profile.js"), std::string::npos);
  for (const char* module : {"/js/main.js", "/js/state.js"}) {
    auto js = get(module);
    ASSERT_TRUE(js) << module;
    EXPECT_EQ(js->Header("Content-Type"), "text/javascript; charset=utf-8") << module;
    EXPECT_NE(js->body.find("import "), std::string::npos) << module;
  }
  for (const char* missing : {"/api/nothing", "/../index.html", "/nope.html", "//index.html", "/index.html/"})
    EXPECT_FALSE(get(missing)) << missing;

  // Through the handler, an unknown path under /api/ gets the file server's 404.
  Seams s = DefaultSeams();
  s.staticFiles = *files;
  Api api(s);
  Request r;
  r.path = "/api/nothing";
  EXPECT_EQ(api.Handle(r).status, 404);
  r.path = "/";
  EXPECT_EQ(api.Handle(r).body, index->body);
}

TEST(QuitFunction, BeforeAnyShellEndsTheProcessWithStatusZero) {
  EXPECT_EXIT(Quit(), ::testing::ExitedWithCode(0), "");
}

TEST(QueryEscape, LeavesOnlyUnreservedCharacters) {
  EXPECT_EQ(QueryEscape("/home/m r/Referti demo&x=1"), "%2Fhome%2Fm%20r%2FReferti%20demo%26x%3D1");
  EXPECT_EQ(QueryEscape("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(QueryEscape("è"), "%C3%A8");
}

}  // namespace
}  // namespace breluna::app
