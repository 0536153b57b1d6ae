#include "engine/knowledge/fiscal_code.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/knowledge/startup.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

// Codes with a valid check character.
constexpr const char* kAnna = "VRDNNA50C52F205O";       // F, 12/03/1950, Milano
constexpr const char* kOmocodicYear = "VRDNNARLC52F205U";  // year digits written R L
constexpr const char* kDay41 = "RSSMRA80A41H501Y";
constexpr const char* kDay00 = "RSSMRA80A00H501V";
constexpr const char* kYear10 = "RSSMRA10A01H501B";
constexpr const char* kYear30 = "RSSMRA30A01H501I";
constexpr const char* kApril31 = "RSSMRA80D31H501D";
constexpr const char* kBorn2026 = "RSSMRA26L20H501S";  // 20 July 2026, after the fixed today
constexpr const char* kLuca = "BNCLCU75B10L219M";
constexpr const char* kDoctor = "NRILCU60M05F205F";

using CFTest = testutil::StartedEngineIn2026;

TEST_F(CFTest, CheckCharacter) {
  struct Case {
    std::string cf;
    bool valid;
  } cases[] = {
      {kAnna, true},
      {kOmocodicYear, true},
      {"VRDNNA50C52F205A", false},   // wrong check character
      {"vrdnna50c52f205o", false},   // lower case is not upper-cased here
      {"VRDNNA50C52F205", false},    // 15 bytes
      {" VRDNNA50C52F205O", false},  // not trimmed
      {"VRDNNA50C52F2*5O", false},   // a character outside 0-9/A-Z
  };
  for (const auto& c : cases) EXPECT_EQ(isValidCFCheckDigit(c.cf), c.valid) << c.cf;
}

TEST_F(CFTest, BirthDataDecoders) {
  struct Case {
    const char* cf;
    bool decodes;
    int year, month, day;
    const char* sex;
    std::optional<Time> strict;  // dataNascitaDaCF
  } cases[] = {
      {kAnna, true, 1950, 3, 12, "F", MakeUTC(1950, 3, 12, 0, 0, 0)},
      {" vrdnna50c52f205o ", true, 1950, 3, 12, "F", std::nullopt},  // the strict decoder does not trim
      {kOmocodicYear, true, 1950, 3, 12, "F", std::nullopt},
      {kDay41, true, 1980, 1, 1, "F", MakeUTC(1980, 1, 1, 0, 0, 0)},
      {kDay00, true, 1980, 1, 0, "M", std::nullopt},
      {kYear10, true, 2010, 1, 1, "M", MakeUTC(2010, 1, 1, 0, 0, 0)},
      {kYear30, true, 1930, 1, 1, "M", MakeUTC(1930, 1, 1, 0, 0, 0)},
      {kApril31, true, 1980, 4, 31, "M", std::nullopt},  // never rolled over into May
      {"RSSMRA80X01H501Q", false, 0, 0, 0, "", std::nullopt},  // no month X
      {"RSSMRA8*A01H501Q", false, 0, 0, 0, "", std::nullopt},
      {"RSSMRA80A01H50", false, 0, 0, 0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto a = DecodeCFAnagrafici(c.cf, kToday);
    ASSERT_EQ(a.has_value(), c.decodes) << c.cf;
    if (a) {
      EXPECT_EQ(a->year, c.year) << c.cf;
      EXPECT_EQ(a->month, c.month) << c.cf;
      EXPECT_EQ(a->day, c.day) << c.cf;
      EXPECT_EQ(a->sex, c.sex) << c.cf;
    }
    EXPECT_EQ(dataNascitaDaCF(c.cf, kToday), c.strict) << c.cf;
  }
  // A lower-case code decodes in the strict decoder too (it is upper-cased, not trimmed).
  EXPECT_EQ(dataNascitaDaCF("vrdnna50c52f205o", kToday), MakeUTC(1950, 3, 12, 0, 0, 0));
}

// The century and the age are read at the «now» the caller gives, never at the clock's: the same
// code gives another century and another age at another «now».
TEST_F(CFTest, CenturyAndAgeFollowTheGivenNow) {
  const Time in2026 = *MakeDate(2026, 6, 15), in2025 = *MakeDate(2025, 6, 15);
  struct Century {
    Time now;
    int yy, year;
  } centuries[] = {
      // 2000 + yy when that year is not after the current one: "26" is a newborn in 2026 and a
      // person born in 1926 a year earlier.
      {in2026, 26, 2026}, {in2026, 27, 1927}, {in2026, 0, 2000}, {in2025, 26, 1926}, {in2025, 25, 2025},
  };
  for (const auto& c : centuries) EXPECT_EQ(cfBirthYear(c.yy, c.now), c.year) << c.yy << " at " << FormatDMY(c.now);
  struct Age {
    const char* cf;
    Time now;
    std::optional<int> age;
    const char* what;
  } ages[] = {
      {kAnna, in2026, 76, "12 March 1950, today 15 June 2026"},
      {kAnna, in2025, 75, "the same code a year earlier"},
      {kAnna, *MakeDate(2026, 3, 12), 76, "on the birthday"},
      {kAnna, *MakeDate(2026, 3, 11), 75, "the day before"},
      {kYear10, in2026, 16, "2010"},
      {kBorn2026, in2026, -1, "a birth day later this year: not yet born"},
      {kBorn2026, in2025, 98, "in 2025 the digits 26 are 1926"},
      {"XYZ", in2026, std::nullopt, "no code"},
  };
  for (const auto& c : ages) EXPECT_EQ(CalcolaEtaDaCF(c.cf, c.now), c.age) << c.what;
}

TEST_F(CFTest, TechnicalCodes) {
  struct Case {
    const char* cf;
    const char* tipo;
  } cases[] = {
      {"STP1234567890123", "STP"}, {"eni1234567890123", "ENI"}, {"STP123456789012X", ""},
      {"STP123456789012", ""},     {kAnna, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCFTecnico(c.cf), *c.tipo != '\0') << c.cf;
    EXPECT_EQ(TipoCFTecnico(c.cf), c.tipo) << c.cf;
  }
}

TEST_F(CFTest, CodesInNamesAndTexts) {
  struct NameCase {
    const char* path;
    const char* want;
  } names[] = {
      {"VRDNNA50C52F205O_lettera.pdf", kAnna},
      {"/referti/vrdnna50c52f205a_lettera.pdf", "VRDNNA50C52F205A"},  // check character not tested
      {"C:\\referti\\VRDNNA50C52F205O_x.pdf", kAnna},
      {"lettera_VRDNNA50C52F205O.pdf", ""},      // not at the start
      {"VRDNNA50C52F205O.pdf", ""},              // no underscore
      {"VRDNNARLC52F205U_lettera.pdf", ""},      // omocodia is not the strict form
  };
  for (const auto& c : names) EXPECT_EQ(extractCFFromName(c.path), c.want) << c.path;

  std::string t = std::string("Paziente ") + kAnna + ", medico " + kDoctor + "; ancora " + kAnna +
                  " e codice errato VRDNNA50C52F205A; minuscolo " + "bnclcu75b10l219m" + " e XVRDNNA50C52F205O";
  EXPECT_EQ(extractCFFromText(t), (std::vector<std::string>{kAnna, kDoctor, kLuca}));
  EXPECT_TRUE(extractCFFromText("nessun codice").empty());
}

TEST_F(CFTest, NameKeys) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"Ferro", "FRR"}, {"De Luca", "DLC"}, {"Bo", "BOX"}, {"Ai", "AIX"}, {"Nicolò", "NCL"},
      {"", "XXX"},      {"D'Angelo", "DNG"}, {"Verdi", "VRD"}, {"Anna", "NNA"}, {"Òlga", "LGA"},
  };
  for (const auto& c : cases) EXPECT_EQ(cfNameKey(c.name), c.key) << c.name;
}

TEST_F(CFTest, ScoredDetection) {
  const std::string anna = kAnna, doc = kDoctor, luca = kLuca;
  std::string filler(2000, 'x');  // keeps the codes out of the head and the tail
  auto middle = [&](const std::string& s) { return filler + " " + s + " " + filler; };
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::string code;
    int score;
  } cases[] = {
      {"no texts", {}, "", 0},
      {"no code", {"referto senza codici"}, "", 0},
      {"patient word wins over the title dott.",
       {middle("paziente " + anna + " " + filler + " dott. " + doc)}, anna, 6},
      {"the same code twice counts twice", {middle(anna + " " + filler + " " + anna)}, anna, 2},
      {"only an organisation's code", {middle("ospedale " + luca)}, "", -4},
      {"equal totals: byte order", {middle(luca + " " + filler + " " + anna)}, luca, 1},
      {"a wrong check character is ignored", {middle("paziente VRDNNA50C52F205A")}, "", 0},
      {"lower case is not seen", {middle("paziente vrdnna50c52f205o")}, "", 0},
      {"the head of a short text", {anna + " " + std::string(200, 'x')}, "", -1},
  };
  for (const auto& c : cases) {
    CFScore s = DetectPatientCFScored(c.texts);
    EXPECT_EQ(s.code, c.code) << c.what;
    EXPECT_EQ(s.score, c.score) << c.what;
  }
  // The doctor's own score, beside the winner.
  auto scores = scoreCFMatches(collectCFMatches({middle("paziente " + anna + " " + filler + " dott. " + doc)}),
                               {middle("paziente " + anna + " " + filler + " dott. " + doc)});
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores[1].code, doc);
  EXPECT_EQ(scores[1].score, -2);
}

TEST_F(CFTest, HeadAndTailOfLongTexts) {
  // Head: 5 % of the text, at least 1024 bytes above 2048 bytes.
  struct Case {
    size_t len, at;
    int score;
  } cases[] = {
      {10000, 1000, -1}, {10000, 1100, 1},  // head 1024
      {40000, 1990, -1}, {40000, 2010, 1},  // head 2000
      {10000, 8970, 1},  {10000, 8980, -1},  // tail from 8976
  };
  for (const auto& c : cases) {
    std::string t = std::string(c.at - 1, 'x') + " " + kAnna + " " + std::string(c.len - c.at - 17, 'x');
    auto m = collectCFMatches({t});
    ASSERT_EQ(m.size(), 1u) << c.len << " " << c.at;
    EXPECT_EQ(scoreCFMatches(m, {t})[0].score, c.score) << c.len << " " << c.at;
  }
}

}  // namespace
}  // namespace breluna::engine
