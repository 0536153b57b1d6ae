#include "app/lifecycle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/web_files.h"
#include "common/log.h"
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
  tmp.Write("altro/breluna_ref_y/a.txt", "not in the temporary folder itself");

  setenv("TMPDIR", tmp.path().c_str(), 1);
  sweepStaleUploadDirs();
  unsetenv("TMPDIR");

  for (const char* gone : {"breluna_ref_x", "breluna_ref_file", "breluna_ref_link"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() + "/" + gone))) << gone;
  for (const char* kept : {"breluna_refx/a.txt", "altro/breluna_ref_y/a.txt"})
    EXPECT_TRUE(fs::exists(tmp.path() + "/" + kept)) << kept;
  EXPECT_EQ(testutil::ReadFile(target), "%PDF");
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
  EXPECT_NE(index->body.find("/api/profile.js"), std::string::npos);
  EXPECT_EQ(get("/index.html")->body, index->body);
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
