#include "engine/profile/anamnesis_dates.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/knowledge/startup.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

const std::string A = "VRDNNA50C52F205O";
const std::string B = "BNCLCU75B10L219M";

DocParsed Doc(std::string name, std::string text = "") {
  DocParsed d;
  d.NomeFile = std::move(name);
  d.Testo = std::move(text);
  return d;
}

using AnamnesisDatesTest = testutil::StartedEngineIn2026;

TEST_F(AnamnesisDatesTest, PatientCodeOfTheDocuments) {
  struct Case {
    const char* what;
    std::vector<DocParsed> docs;
    std::string want;
  } cases[] = {
      {"no documents", {}, ""},
      {"three names of A, one of B", {Doc(A + "_1.pdf"), Doc(A + "_2.pdf"), Doc(A + "_3.pdf"), Doc(B + "_4.pdf")}, A},
      {"one name of A only", {Doc(A + "_1.pdf"), Doc("referto.pdf")}, A},
      {"one name each: the texts decide", {Doc(A + "_1.pdf", "cf " + B), Doc(B + "_2.pdf", "cf " + B)}, B},
      {"one name each, texts silent", {Doc(A + "_1.pdf"), Doc(B + "_2.pdf")}, ""},
      {"a name with a wrong check letter is no name",
       {Doc("VRDNNA50C52F205A_1.pdf", "cf " + B), Doc("x.pdf", "cf " + B)}, B},
      {"texts A, A, B", {Doc("1.pdf", A + " e " + A), Doc("2.pdf", A), Doc("3.pdf", B)}, A},
      {"A in one text only", {Doc("1.pdf", A + " " + A), Doc("2.pdf", B)}, ""},
      {"texts tied: byte order", {Doc("1.pdf", A + " " + B), Doc("2.pdf", B + " " + A)}, B},
      {"lower case in texts is not seen", {Doc("1.pdf", "vrdnna50c52f205o"), Doc("2.pdf", "vrdnna50c52f205o")}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(detectPatientCF(c.docs), c.want) << c.what;
}

TEST_F(AnamnesisDatesTest, BirthYear) {
  struct Case {
    const char* cf;
    int year;
  } cases[] = {
      {"RSSMRA85A01H501Z", 1985}, {"RSSMRA05A01H501H", 2005}, {"RSSMRA29A01H501P", 1929},
      {"RSSMRA8LA01H501F", 0},    {" rssmra26a01h501x ", 2026}, {"RSSMRA8", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bornYearFromCF(c.cf), c.year) << c.cf;

  EXPECT_EQ(detectBirthYear({Doc(A + "_1.pdf", "nata il 12/05/1951")}), 1950);
  EXPECT_EQ(detectBirthYear({Doc("1.pdf", "referto"), Doc("2.pdf", "Paziente nata il 12/05/1950")}), 1950);
  EXPECT_EQ(detectBirthYear({Doc("1.pdf", "data di nascita: 1-2-1948")}), 1948);
  EXPECT_EQ(detectBirthYear({Doc("1.pdf", "ricovero il 12/05/1950")}), 0);
}

}  // namespace
}  // namespace breluna::engine

namespace breluna::engine {
namespace {

ProfiloCondizione KwCond(std::string nome, std::vector<std::string> keywords) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  for (auto& k : keywords) c.Derivazioni.push_back({.File = "a.pdf", .Keyword = std::move(k)});
  return c;
}

TEST_F(AnamnesisDatesTest, KeywordIndexDerivationsFirstThenCatalogue) {
  std::vector<ProfiloCondizione> conds = {
      KwCond("condizione_ignota", {" Gonartrosi Destra ", "x", "gonartrosi destra"}),
      KwCond("gonartrosi_coxartrosi", {"gonartrosi"}),
      KwCond("ipertensione", {}),
      KwCond("ipertensione", {}),
  };
  std::vector<kwOwner> index = buildKeywordIndex(conds);
  auto owner = [&](std::string_view kw) {
    for (const auto& o : index)
      if (o.kw == kw) return o.idx;
    return -9;
  };
  ASSERT_GE(index.size(), 3u);
  EXPECT_EQ(index[0].kw, "gonartrosi destra");  // trimmed, lower-cased, once; "x" is too short
  EXPECT_EQ(index[0].idx, 0);
  EXPECT_EQ(index[1].kw, "gonartrosi");
  EXPECT_EQ(owner("gonartrosi destra"), 0) << "a derivation keyword comes before the catalogue's";
  EXPECT_EQ(owner("gonartrosi bilaterale"), 1);
  EXPECT_EQ(owner("ipertensione arteriosa"), 3) << "of two conditions with one name, the later owns its keywords";
  EXPECT_EQ(owner("ipertensione"), 3);
  EXPECT_EQ(owner("paziente"), 3) << "first word of a keyword of two words, 8 bytes";
  EXPECT_EQ(owner("in"), -9) << "a first word shorter than 6 bytes is not indexed";
  EXPECT_EQ(owner("x"), -9);
  EXPECT_TRUE(buildKeywordIndex({KwCond("condizione_ignota", {})}).empty());
}

TEST_F(AnamnesisDatesTest, ClosestKeywordPrefersTheLeftWithinTheClause) {
  std::vector<kwOwner> index = {{"ipertensione arteriosa", 0}, {"gonartrosi", 1}, {"artrosi", 2}};
  struct Case {
    std::string text, word;
    int want;
  } cases[] = {
      {"ipertensione arteriosa e gonartrosi destra", "destra", 1},
      // 11 bytes to the left beat 3 to the right, which count 10 more; 17 to the left do not.
      {"ipertensione arteriosa e da anni lieve e gonartrosi", "lieve", 0},
      {"ipertensione arteriosa e da molti anni lieve gonartrosi", "lieve", 1},
      {"gonartrosi destra", "gonartrosi", 1},  // the span itself is a keyword: covered
      {"gonartrosi. destra", "destra", -1},    // ". " ends the clause
      {"gonartrosi 3.5 destra", "destra", 1},  // a decimal point does not
      {"gonartrosi; destra", "destra", -1},
      {"gonartrosi\ndestra", "destra", -1},
      {"gonartrosi, destra", "destra", 1},    // a comma does not
      {"osteoartrosi destra", "destra", -1},  // "artrosi" is not a word of its own here
      {"gonartrosi" + std::string(81, ' ') + "destra", "destra", -1},  // beyond the window
  };
  for (const auto& c : cases) {
    size_t s = c.text.find(c.word);
    EXPECT_EQ(closestKwOwnerAt(c.text, s, s + c.word.size(), index, 80, 10), c.want) << c.text;
  }
  // Equal distances: the earlier index entry wins.
  std::vector<kwOwner> twice = {{"gonartrosi", 4}, {"gonartrosi", 5}};
  EXPECT_EQ(closestKwOwnerAt("gonartrosi destra", 11, 17, twice, 80, 10), 4);
}

}  // namespace
}  // namespace breluna::engine
