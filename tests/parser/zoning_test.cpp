/*
 * Checks how DetectZones splits a report into header, body and footer. A table of synthetic texts
 * puts one marker line just inside or just outside the part of the text where it counts, a
 * realistic report then exercises both ends together, and child processes feed broken marker
 * configurations through ZoningStartup. Offsets are in bytes, and the table also checks that the
 * three zones joined give back the input.
 */
#include "parser/zoning.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"

namespace breluna::parser {
namespace {

// A text of n bytes of filler lines with the given line starting at byte `at`.
std::string textWith(size_t n, size_t at, const std::string& line) {
  // Needs at >= 1 and n >= at + line.size() + 2, because the unsigned subtractions below would
  // wrap otherwise. With n = 2000 and at = 480, 479 filler bytes plus a newline put the line at
  // offset 480, and the tail brings the total to exactly 2000.
  std::string filler;
  while (filler.size() < n) filler += "xxxxxxxxx\n";
  std::string s = filler.substr(0, at - 1) + "\n" + line + "\n";
  s += filler.substr(0, n - s.size() - 1) + "\n";
  return s;
}

TEST(Zoning, MarkerWindows) {
  struct Case {
    std::string name, text;
    // With no header marker headerEnd is 0, so the header is empty; with no footer marker the
    // footer starts at the text's end and is empty too.
    int headerEnd, footerStart;  // -1: the text's length
    bool boundaries;
  } cases[] = {
      {"199 bytes are all body", std::string("REFERTO\n") + std::string(191, 'a'), 0, -1, false},
      {"header marker at 480 of 2000 counts", textWith(2000, 480, "Anamnesi"), 480, -1, true},
      {"header marker at 520 of 2000 does not", textWith(2000, 520, "Anamnesi"), 0, -1, false},
      {"header marker at 1000 of 10000 counts", textWith(10000, 1000, "Esame obiettivo"), 1000, -1, true},
      {"header marker at 1100 of 10000 does not", textWith(10000, 1100, "Esame obiettivo"), 0, -1, false},
      {"footer at 6100 of 10000", textWith(10000, 6100, "Firmato digitalmente"), 0, 6100, true},
      {"footer at 5900 of 10000 is not looked at", textWith(10000, 5900, "Firmato digitalmente"), 0, -1, false},
      {"greeting at 1500 of 3000 is not a footer", textWith(3000, 1500, "Cordiali saluti"), 0, -1, false},
      {"greeting at 2000 of 3000 is", textWith(3000, 2000, "Cordiali saluti"), 0, 2000, true},
      {"no marker", std::string(3000, 'z'), 0, -1, false},
  };
  for (const auto& c : cases) {
    Zones z = DetectZones(c.text);
    int n = static_cast<int>(c.text.size());
    EXPECT_EQ(z.HeaderEnd, c.headerEnd) << c.name;
    EXPECT_EQ(z.FooterStart, c.footerStart < 0 ? n : c.footerStart) << c.name;
    EXPECT_EQ(z.HasBoundaries, c.boundaries) << c.name;
    // Nothing may be lost, repeated or trimmed at the cuts, whichever markers were found.
    EXPECT_EQ(z.Header + z.Body + z.Footer, c.text) << c.name;
  }
}

TEST(Zoning, ReportZones) {
  std::string text =
      "OSPEDALE DI TRIESTE\nS.C. Cardiologia\nVia Roma 1\n"
      "Anamnesi: ipertensione arteriosa da anni, diabete mellito tipo 2 in terapia orale.\n"
      "Esame obiettivo: toni validi, pause libere, murmure vescicolare conservato.\n"
      "Conclusioni: cardiopatia ipertensiva in buon compenso; proseguire la terapia in atto.\n"
      "Il Medico Refertante\nDott. Mario Rossi\n";
  // Both marker lines belong to the zone they open: "Anamnesi:" starts the body and "Il Medico
  // Refertante" starts the footer.
  Zones z = DetectZones(text);
  EXPECT_TRUE(z.HasBoundaries);
  EXPECT_EQ(z.Header, "OSPEDALE DI TRIESTE\nS.C. Cardiologia\nVia Roma 1\n");
  EXPECT_TRUE(z.Body.starts_with("Anamnesi:"));
  EXPECT_EQ(z.Footer, "Il Medico Refertante\nDott. Mario Rossi\n");
}

}  // namespace
}  // namespace breluna::parser

namespace breluna::parser {
namespace {

TEST(Zoning, BadMarkersAreLeftOut) {
  // The markers are compiled once per process: a fresh child process sees the injected ones.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The unclosed pattern is reported on stderr and dropped while the valid one still works: 100
  // x's and a newline put "Anamnesi" at 101. The child hands its verdict back through the exit
  // code.
  EXPECT_EXIT(
      {
        const jsondoc::Source doc = [](std::string_view name) -> std::optional<std::string> {
          if (name == "zoning_patterns.json") {
            return std::string(R"({"header_end_markers": ["(?im)^\\s*Anamnesi\\b", "(?im)^(unclosed"],
                                   "footer_start_markers": []})");
          }
          return std::nullopt;
        };
        ZoningStartup(doc);
        Zones z = DetectZones(std::string(100, 'x') + "\nAnamnesi\n" + std::string(300, 'y'));
        std::exit(z.HeaderEnd == 101 && z.HasBoundaries ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), R"(\[zoning\] header_end regex "\(\?im\)\^\(unclosed": )");
  // Unparsable JSON leaves no markers at all, so even a leading "Anamnesi" is plain body: 9 + 300
  // = 309 bytes.
  EXPECT_EXIT(
      {
        const jsondoc::Source doc = [](std::string_view name) -> std::optional<std::string> {
          if (name == "zoning_patterns.json") return std::string("{");
          return std::nullopt;
        };
        ZoningStartup(doc);
        Zones z = DetectZones("Anamnesi\n" + std::string(300, 'y'));
        std::exit(z.HeaderEnd == 0 && !z.HasBoundaries && z.Body.size() == 309 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "\\[zoning\\] parse zoning_patterns.json: ");
}

}  // namespace
}  // namespace breluna::parser
