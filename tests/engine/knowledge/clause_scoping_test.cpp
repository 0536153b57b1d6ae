/*
 * Checks how the text around a condition's keyword is limited so that it does not take in words
 * belonging to another condition. buildDocConditionKwIndex finds the catalogue keywords in a text,
 * neighborsExcluding removes the hits of the condition in question, and
 * clampWindowByNeighborKeywords moves the window's ends towards the keyword where a neighbour
 * calls for it. The fixture swaps the global catalogue for three conditions, so positions and
 * chapters can be worked out by hand.
 */
#include "engine/knowledge/clause_scoping.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "engine/knowledge/conditions.h"

namespace breluna::engine {
namespace {

class ClauseScopingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reloads the shipped settings before each test, because one test leaves the feature disabled
    // and TearDown restores only the catalogue.
    ASSERT_TRUE(loadClauseScopingConfig().has_value());
    savedRules_ = conditionRules;
    savedCodes_ = conditionCodes;
    conditionRules = {
        {.Nome = "diverticolosi", .Keywords = {"diverticolosi"}},
        {.Nome = "gastrite", .Keywords = {"gastrite", "gast"}},
        {.Nome = "artrite_reumatoide", .Keywords = {"artrite reumatoide"}},
    };
    // The codes matter as well as the keywords: they place the first two conditions in one ICD-9
    // chapter and the third in another.
    conditionCodes = {{"diverticolosi", {"562.10", ""}}, {"gastrite", {"535.50", ""}}, {"artrite_reumatoide", {"714.0", ""}}};
  }
  void TearDown() override {
    conditionRules = savedRules_;
    conditionCodes = savedCodes_;
  }

 private:
  std::vector<conditionRule> savedRules_;
  std::map<std::string, conditionCode> savedCodes_;
};

TEST_F(ClauseScopingTest, IndexSkipsShortKeywordsAndHonoursEnabled) {
  std::string t = "diverticolosi del colon, gastrite cronica, artrite reumatoide";
  auto hits = buildDocConditionKwIndex(t);
  ASSERT_EQ(hits.size(), 3u);  // "gast" (4 bytes) never enters the index
  EXPECT_EQ(hits[1].rule, "gastrite");
  EXPECT_EQ(hits[1].start, t.find("gastrite"));

  const jsondoc::Source off = [](std::string_view n) -> std::optional<std::string> {
    if (n == "clause_scoping_config.json") return std::string("{\"enabled\": false}");
    return std::nullopt;
  };
  ASSERT_TRUE(loadClauseScopingConfig(off).has_value());
  EXPECT_TRUE(buildDocConditionKwIndex(t).empty());
}

TEST_F(ClauseScopingTest, NarrowingStopsAtClauseBreaksAndNeedsCommaOrOtherChapter) {
  std::string t = "diverticolosi del colon, gastrite cronica, artrite reumatoide";
  auto hits = buildDocConditionKwIndex(t);
  auto nb = neighborsExcluding(hits, "gastrite");
  ASSERT_EQ(nb.size(), 2u);
  EXPECT_FALSE(nb[0].crossChapter);  // 562 and 535 are both digestive
  EXPECT_TRUE(nb[1].crossChapter);
  size_t ks = t.find("gastrite"), ke = ks + 8;
  auto [s, e] = clampWindowByNeighborKeywords(t, 0, t.size(), ks, ke, nb, 10);
  // Each cut is the midpoint between keyword and neighbour, moved right by half the bias of 10.
  // With "gastrite" at 25 to 33, the first neighbour ending at 13 and the next starting at 43, the
  // cuts are (25+13+10)/2 = 24 and (33+43+10)/2 = 43. The minimum keeps the start from passing the
  // keyword itself.
  EXPECT_EQ(s, std::min<size_t>((ks + nb[0].end + 10) / 2, ks));
  EXPECT_EQ(e, (ke + nb[1].start + 10) / 2);

  // same chapter, no comma: no narrowing; other chapter without comma: narrows
  std::string u = "diverticolosi e gastrite";
  auto nu = neighborsExcluding(buildDocConditionKwIndex(u), "gastrite");
  size_t us = u.find("gastrite");
  EXPECT_EQ(clampWindowByNeighborKeywords(u, 0, u.size(), us, us + 8, nu, 10).first, 0u);
  std::string v = "artrite reumatoide e gastrite";
  auto nv = neighborsExcluding(buildDocConditionKwIndex(v), "gastrite");
  size_t vs = v.find("gastrite");
  EXPECT_GT(clampWindowByNeighborKeywords(v, 0, v.size(), vs, vs + 8, nv, 10).first, 0u);
  // a period separates even a neighbour of another chapter
  std::string w = "artrite reumatoide. gastrite";
  auto nw = neighborsExcluding(buildDocConditionKwIndex(w), "gastrite");
  size_t ws = w.find("gastrite");
  EXPECT_EQ(clampWindowByNeighborKeywords(w, 0, w.size(), ws, ws + 8, nw, 10).first, 0u);
}

TEST_F(ClauseScopingTest, ChapterIndex) {
  struct Case {
    const char* code;
    int want;
  };
  // Numeric chapters count from 0, the E and V codes get values of their own above them, and a
  // code that fits neither gives -1.
  Case cases[] = {{"E880", 101}, {"v10", 100}, {"250.00", 2}, {"001", 0}, {"999.9", 16}, {"", -1}, {"X", -1}};
  for (const auto& c : cases) EXPECT_EQ(icd9ChapterIndex(c.code), c.want) << c.code;
}

TEST_F(ClauseScopingTest, ClosestOwnerPrefersCoverThenLeftWithRightBias) {
  std::string t = "carcinoma mammario pT2 N1, metastasi ossee";
  std::vector<kwOwner> owners = {{"metastasi", 0}, {"carcinoma mammario", 1}};
  size_t p = t.find("pt2");
  if (p == std::string::npos) p = t.find("pT2");
  // "pT2" lies 1 byte after "carcinoma mammario" and 5 bytes before "metastasi", beyond a comma.
  // Owner 1 wins although it is listed second.
  EXPECT_EQ(closestKwOwnerInClause(t, p, p + 3, owners, 60, 10), 1);
  std::vector<kwOwner> cover = {{"carcinoma mammario", 7}, {"mammario", 8}};
  size_t q = t.find("mammario");
  // Both keywords cover the range, and the fuller phrase, owner 7, is returned.
  EXPECT_EQ(closestKwOwnerInClause(t, q, q + 3, cover, 60, 10), 7);
}

}  // namespace
}  // namespace breluna::engine
