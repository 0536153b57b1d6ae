#include "engine/sections/immunofenotipo.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

using Entries = std::vector<std::string>;

// Site, confidence and the entries that moved its score; no site ("") for nothing.
TEST(SedePrimitiva, ScoresTheSitesTheMarkersPointTo) {
  struct Case {
    const char* text;
    const char* site;
    const char* confidence;
    Entries entries;
  } cases[] = {
      {"TTF-1 positivo, napsina positiva", "polmone", "alta", {"napsina+", "ttf-1+"}},
      {"CK7 positivo, CK20 negativo, TTF1 positivo", "polmone", "media", {"ck7+", "ttf1+"}},
      {"CDX2 positivo, CK20 positivo, CK7 negativo", "colon", "alta", {"cdx2+", "ck20+"}},
      {"PSA positivo", "prostata", "media", {"psa+"}},
      {"GATA3 positivo", "mammella", "bassa", {"gata3+"}},
      {"PAX8 positivo", "", "", {}},   // three sites at 2
      {"TTF1 negativo", "", "", {}},   // polmone at -2
      // One marker in two spellings counts once, under the spelling met first.
      {"TTF-1 (TTF1) positivo", "polmone", "bassa", {"ttf-1+"}},
      {"ER positivo, estrogeno positivo, GATA3 positivo", "mammella", "alta", {"er+", "gata3+"}},
      // Distinct markers of one row add up.
      {"S100 positivo, SOX10 positivo", "melanoma", "alta", {"s100+", "sox10+"}},
      // A tie goes to the site first in name order.
      {"S100 positivo, Hepar1 positivo", "fegato", "bassa", {"hepar1+"}},
      // The window of HMB-45 reaches the hyphen of Hepar-1: both signs, no statement.
      {"HMB-45 positivo, Hepar-1 positivo", "fegato", "bassa", {"hepar-1+"}},
      // A negative TTF-1 lowers the lung under a positive napsin.
      {"napsina positiva. Altro: TTF-1 negativo", "", "", {}},
      {"Nessun marcatore citato.", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = DetectSedePrimitiva(c.text);
    if (!*c.site) {
      EXPECT_FALSE(got.has_value()) << got->Nome;
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Nome, c.site);
    EXPECT_EQ(got->Confidence, c.confidence);
    EXPECT_EQ(got->MarkerList, c.entries);
  }
}

TEST(SedePrimitiva, MarkersAreReadAsWholeWordsWithOneSign) {
  using Markers = std::map<std::string, bool>;
  struct Case {
    std::string text;
    Markers want;
  } cases[] = {
      {"ck7 +/ck20 -", {{"ck20", false}}},
      {"er+", {}},
      {"er +", {{"er", true}}},
      {"er (+)", {{"er", true}}},
      {"ck7: neg.", {{"ck7", false}}},
      {"recettori per estrogeni presenti; estrogen pos 80%", {{"estrogen", true}}},
      {"psa: negativo. controllo psa positivo", {{"psa", true}}},  // positive anywhere wins
      {"ttf1 positivo" + std::string(30, ' ') + "ttf1 negativo", {{"ttf1", true}}},
      {"ttf1 negativo" + std::string(30, ' ') + "ttf1 positivo", {{"ttf1", true}}},
      {"ttf1 negativo; ttf-1 positivo", {{"ttf-1", true}}},  // ttf-1 is searched first
      {"cromogranina e synaptophysin positive", {{"synaptophysin", true}}},
      {"vimentina positiva, sarcoma", {{"vimentina", true}}},
      {"superamento (afp)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extractIHCMarkers(c.text), c.want);
  }
}

TEST(SedePrimitiva, VerbatimSectionsNeedFiftyBytes) {
  auto profile = [](std::string narrative, std::string diagnosi) {
    ClinicalProfile p;
    p.NarrativeVerbatim.push_back({.Testo = std::move(narrative)});
    p.DiagnosiVerbatim.push_back({.Testo = std::move(diagnosi)});
    return p;
  };
  // 14 + 1 + 34 + 1 = 50 bytes with the joining spaces.
  const std::string marker = "PSA positivo. ";
  ASSERT_EQ(marker.size(), 14u);
  auto fifty = detectSedePrimitivaFromVerbatim(profile(marker, std::string(34, 'x')));
  ASSERT_TRUE(fifty.has_value());
  EXPECT_EQ(fifty->Nome, "prostata");
  EXPECT_FALSE(detectSedePrimitivaFromVerbatim(profile(marker, std::string(33, 'x'))).has_value());
}

TEST(SedePrimitiva, ContainsSedeByStemOrName) {
  struct Case {
    const char* text;
    const char* site;
    bool want;
  } cases[] = {
      {"carcinoma polmonare non a piccole cellule", "polmone", true},
      {"carcinoma polmonare non a piccole cellule", "mammella", false},
      {"ispessimento dell'endometrio", "endometrio", true},
      {"neoplasia colorettale", "colon", true},
      {"insufficienza renale", "rene", true},
      {"lesione epatica", "fegato", true},
      {"CARCINOMA POLMONARE", "polmone", false},  // callers pass lower case
  };
  for (const auto& c : cases) EXPECT_EQ(containsSede(c.text, c.site), c.want) << c.text << " / " << c.site;
}

}  // namespace
}  // namespace breluna::engine
