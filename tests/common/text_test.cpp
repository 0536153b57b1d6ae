#include "common/text.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "common/timeutil.h"

namespace breluna::text {
namespace {

TEST(ToLowerKeep, KeepsByteLengthAndOffsets) {
  struct Case {
    std::string in, want;
  };
  Case cases[] = {
      {"IPERTENSIONE Arteriosa", "ipertensione arteriosa"},
      {"CITTÀ È", "città è"},
      // U+0130 (İ) lower-cases to a sequence of another length: kept as written.
      {"\xC4\xB0stanbul", "\xC4\xB0stanbul"},
      // U+212A KELVIN SIGN lower-cases to ASCII k (3 bytes -> 1): kept.
      {"\xE2\x84\xAA", "\xE2\x84\xAA"},
      {"bad\xFF" "byte", "bad\xFF" "byte"},
      // ASCII runs around multi-byte letters, and ASCII punctuation that has no case.
      {"ÀB-C/D 7 È[X]", "àb-c/d 7 è[x]"},
      {"@Z[`{~", "@z[`{~"},
  };
  for (const auto& c : cases) {
    std::string got = ToLowerKeep(c.in);
    EXPECT_EQ(got, c.want) << c.in;
    EXPECT_EQ(got.size(), c.in.size());
  }
  EXPECT_EQ(ToLower("\xE2\x84\xAA"), "k");
  EXPECT_EQ(ToLower("A\xC4\xB0" "B"), "aib");  // İ takes its simple lower case, one byte shorter
  EXPECT_EQ(ToUpper("àb-c è@z`{"), "ÀB-C È@Z`{");
}

TEST(Cutting, NeverSplitsACharacter) {
  std::string s = "caffè più";  // è and ù are two bytes each
  EXPECT_EQ(CutBytes(s, 5), "caff");
  EXPECT_EQ(CutBytes(s, 6), "caffè");
  EXPECT_EQ(CutBytes(s, 100), s);
  EXPECT_EQ(CutRunes(s, 5), "caffè");
  EXPECT_EQ(RuneCount(s), 9u);
}

TEST(Utf8, SanitizedTextIsValidForJson) {
  std::string bad = "pi\xF9 alto";  // Latin-1 ù
  EXPECT_FALSE(IsValidUTF8(bad));
  std::string fixed = SanitizeUTF8(bad);
  EXPECT_TRUE(IsValidUTF8(fixed));
  EXPECT_EQ(fixed, "pi\xEF\xBF\xBD alto");
  Json j = {{"t", bad}};
  EXPECT_EQ(DumpJSON(j), "{\"t\":\"pi\xEF\xBF\xBD alto\"}");
  EXPECT_EQ(DumpJSONForPage(Json{{"t", "<b>&"}}), "{\"t\":\"\\u003cb\\u003e\\u0026\"}");
}

TEST(DropControlChars, KeepsOnlyTextAndLineStructure) {
  struct Case {
    std::string name, in, want;
  };
  const Case cases[] = {
      {"NUL runs", std::string("pa\0\0\0ziente\0", 11), "paziente"},
      {"only NUL", std::string(4096, '\0'), ""},
      {"lone form feed is a page break", "pagina 1\fpagina 2", "pagina 1\npagina 2"},
      {"other C0 bytes and DEL", "a\x01" "b\x0B" "c\x1B[0m\x1F\x7F" "d", "abc[0md"},
      // C1 characters, encoded or as raw bytes, are left for the encoding repair.
      {"C1 kept", "prezzo \xC2\x80 5, raw \x80\x9F", "prezzo \xC2\x80 5, raw \x80\x9F"},
      {"clean Italian unchanged", "Diagnosi:\tipertensione arteriosa\r\nTerapia: ramipril 5 mg \xE2\x80\x94 città\n",
       "Diagnosi:\tipertensione arteriosa\r\nTerapia: ramipril 5 mg \xE2\x80\x94 città\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(DropControlChars(c.in), c.want) << c.name;
}

TEST(Whitespace, TrimAndFieldsUseUnicodeSpace) {
  EXPECT_EQ(TrimSpace("\xC2\xA0 ciao\t\n"), "ciao");
  auto f = Fields("  a\xC2\xA0 b\tc ");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[2], "c");
  // Every ASCII control from tab to carriage return separates; a lone continuation byte does not.
  EXPECT_EQ(Fields("a\vb\fc\rd\x85" "e"), (std::vector<std::string_view>{"a", "b", "c", "d\x85" "e"}));
  EXPECT_EQ(TrimSpace("\r\v x \xE2\x80\x83"), "x");
}

// Words are the runs of word characters: marks, blanks and apostrophes only part them, accented
// letters stay inside.
TEST(Whitespace, WordsAreRunsOfWordCharacters) {
  EXPECT_EQ(Words(" e, da  l'anno"), (std::vector<std::string_view>{"e", "da", "l", "anno"}));
  EXPECT_EQ(Words("perché -- già"), (std::vector<std::string_view>{"perché", "già"}));
  EXPECT_TRUE(Words(" ,; ").empty());
}

// Every byte of a character answers for the character: punctuation and spaces of any script
// separate words, letters of any script do not.
TEST(IsWordAt, TestsTheCharacterNotTheByte) {
  struct Case {
    std::string text;
    bool want;  // for every byte of the text
  } cases[] = {
      {"a", true},       {"7", true},        {"_", false},       {"'", false},      {" ", false},
      {"à", true},       {"É", true},        {"ß", true},        {"ω", true},       {"\u2019", false},
      {"\u2018", false}, {"\u201c", false}, {"\u201d", false}, {"«", false},      {"»", false},
      {"\u2013", false}, {"\u2014", false}, {"\u2026", false}, {"\u00a0", false}, {"\u202f", false},
      {"\u3000", false}, {"\u00b7", false}, {"°", true},        {"€", true},       {"\xFF", true},
  };
  for (const auto& c : cases)
    for (size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(IsWordAt(c.text, i), c.want) << c.text << " byte " << i;
  std::string s = "dell\u2019ipertensione";
  EXPECT_FALSE(IsWordAt(s, 6));  // the last byte of the apostrophe, right before the keyword
  EXPECT_TRUE(IsWordAt(s, 7));
  EXPECT_FALSE(IsWordAt(s, s.size()));
  EXPECT_TRUE(IsWordAt("\x99x", 0)) << "a stray continuation byte counts as a letter";
}

TEST(ParseDecimal, ReadsCommaAndPoint) {
  EXPECT_EQ(ParseDecimal("7,2"), 7.2);
  EXPECT_EQ(ParseDecimal(" 13.5 "), 13.5);
  EXPECT_EQ(ParseDecimal("-0,5"), -0.5);
  EXPECT_FALSE(ParseDecimal("7,2 mg"));
  EXPECT_FALSE(ParseDecimal(""));
}

TEST(Dates, ImpossibleDatesAreRefusedNotRolledOver) {
  EXPECT_FALSE(MakeDate(2024, 2, 31));
  EXPECT_FALSE(MakeDate(2023, 2, 29));
  EXPECT_TRUE(MakeDate(2024, 2, 29));
  auto d = MakeDate(2025, 3, 10);
  ASSERT_TRUE(d);
  EXPECT_EQ(FormatDMY(*d), "10/03/2025");
  EXPECT_TRUE(IsZero(Time{}));
}

}  // namespace
}  // namespace breluna::text
