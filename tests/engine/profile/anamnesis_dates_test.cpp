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
