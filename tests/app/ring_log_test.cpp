#include "app/ring_log.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "common/log.h"

namespace breluna::app {
namespace {

const RE2 kStamped(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*))");

class RingLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initLogging();
    log::SetStderrEnabled(false);
    ringLog().clear();
  }
  void TearDown() override { log::SetStderrEnabled(true); }
};

TEST_F(RingLogTest, KeepsTheLatest800) {
  for (int i = 0; i < 801; ++i) log::Printf("riga %d", i);
  auto lines = ringLog().recent();
  ASSERT_EQ(lines.size(), RingLog::kMax);
  EXPECT_TRUE(lines.front().ends_with(" riga 1")) << lines.front();
  EXPECT_TRUE(lines.back().ends_with(" riga 800")) << lines.back();
}

// A message (a file name, a line the page sent) can never forge a second log line or drive the
// terminal: its control characters are escaped.
TEST_F(RingLogTest, MessagesStayOneLine) {
  struct Case {
    std::string msg;
    std::vector<std::string> tails;  // what follows the stamp on the first entry, then whole entries
  } cases[] = {
      {"uno\n\ndue", {"uno\\x0a\\x0adue"}},
      {"", {""}},  // the stamp alone
      {"fine riga\r\n", {"fine riga"}},
      {"a\n2026/01/01 00:00:00 [motore] falso\n\n", {"a\\x0a2026/01/01 00:00:00 [motore] falso"}},
      {"referto\x1b[31m.pdf\ttab", {"referto\\x1b[31m.pdf\\x09tab"}},
  };
  for (const auto& c : cases) {
    ringLog().clear();
    log::Line(c.msg);
    auto lines = ringLog().recent();
    ASSERT_EQ(lines.size(), c.tails.size()) << c.msg;
    std::string first;
    ASSERT_TRUE(RE2::FullMatch(lines[0], kStamped, &first)) << lines[0];
    EXPECT_EQ(first, c.tails[0]) << c.msg;
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], c.tails[i]) << c.msg;
  }
}

// Without a usable standard error (no console) the ring still fills.
TEST_F(RingLogTest, RefusedStandardErrorStillReachesTheRing) {
  log::SetStderrEnabled(true);
  int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  close(STDERR_FILENO);
  log::Line("senza console");
  dup2(saved, STDERR_FILENO);
  close(saved);
  auto lines = ringLog().recent();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" senza console"));
}

}  // namespace
}  // namespace breluna::app
