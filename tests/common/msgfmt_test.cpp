#include "common/msgfmt.h"

#include <gtest/gtest.h>

namespace breluna {
namespace {

TEST(Sprintf, VerbsPrintAsTheSystemsMessagesExpect) {
  struct Case {
    std::string got, want;
  };
  std::vector<std::string> empty;
  Case cases[] = {
      {Sprintf("[CDA2] %s: %s (%d obs)", "a.pdf", "Referto", 3), "[CDA2] a.pdf: Referto (3 obs)"},
      {Sprintf("%v", std::vector<std::string>{"a", "b", "c"}), "[a b c]"},
      {Sprintf("%v", empty), "[]"},
      {Sprintf("%v %v", true, false), "true false"},
      {Sprintf("%v %v %v", 7.2, 100.0, 0.5), "7.2 100 0.5"},
      {Sprintf("%v", std::vector<int>{1, 2}), "[1 2]"},
      {Sprintf("%q", "di\"ce\\ \n"), "\"di\\\"ce\\\\ \\n\""},
      {Sprintf("%q", "perché"), "\"perché\""},
      {Sprintf("%.1f%%", 12.345), "12.3%"},
      {Sprintf("%02d/%5d|%-4s|", 7, 42, "ab"), "07/   42|ab  |"},
      {Sprintf("%d", size_t{12}), "12"},
      {Sprintf("%s %d", "x"), "x %!d(MISSING)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Errorf, WrapKeepsTheCauseAndItsMessage) {
  Error inner("file troppo piccolo");
  Error outer = Errorf("lettura directory %s: %w", "/x", inner);
  EXPECT_EQ(outer.message, "lettura directory /x: file troppo piccolo");
  ASSERT_TRUE(outer.cause);
  EXPECT_EQ(outer.cause->message, "file troppo piccolo");
  EXPECT_EQ(outer.Root().message, "file troppo piccolo");
  Error plain = Errorf("conditions.json: %v", inner);
  EXPECT_FALSE(plain.cause);
}

// The kind is set where the error is made and survives wrapping (%w), not a copy of the text (%v).
TEST(Errorf, WrapKeepsTheKind) {
  Error tooLarge(ErrorKind::TooLarge, "referto.pdf: file troppo grande (limite 200.0 MB)");
  EXPECT_EQ(Errorf("lettura %s: %w", "referto.pdf", tooLarge).kind, ErrorKind::TooLarge);
  EXPECT_EQ(Errorf("lettura %s: %v", "referto.pdf", tooLarge).kind, ErrorKind::Other);
  EXPECT_EQ(Error("file troppo grande").kind, ErrorKind::Other) << "the words alone give no kind";
}

}  // namespace
}  // namespace breluna
