#include "common/safe_file.h"

#include <gtest/gtest.h>

#include "testutil.h"

namespace breluna {
namespace {

// A file over the cap is refused as TooLarge whichever way it is opened; the other refusals are
// of no kind a caller answers differently, whatever their words.
TEST(SafeFile, OnlyTheSizeCapIsTooLarge) {
  testutil::TempDir dir;
  const std::string report = dir.Write("referto.txt", "Diagnosi: gonartrosi bilaterale.");
  struct Case {
    const char* what;
    Result<std::string> got;
    ErrorKind kind;
  } cases[] = {
      {"read over the cap", ReadRegularFile(report, 8), ErrorKind::TooLarge},
      {"missing file", ReadRegularFile(dir.path() + "/manca.txt", 1024), ErrorKind::Other},
      {"a folder", ReadRegularFile(dir.Mkdir("cartella"), 1024), ErrorKind::Other},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got.has_value()) << c.what;
    EXPECT_EQ(c.got.error().kind, c.kind) << c.what << ": " << c.got.error().message;
  }
  auto opened = OpenRegularFile(report, 8);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, ErrorKind::TooLarge) << opened.error().message;
  EXPECT_TRUE(ReadRegularFile(report, 1024).has_value());
}

}  // namespace
}  // namespace breluna
