#include "engine/refine/ranking_demote.h"

#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class RankingDemoteTest : public testutil::StartedEngineIn2026 {};

ProfiloCondizione Cond(std::string nome, std::string code, std::string label = "") {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.CodiceICD9 = std::move(code);
  c.Label = std::move(label);
  return c;
}

TEST_F(RankingDemoteTest, FactorsThenNoDMPrefixes) {
  ASSERT_TRUE(rankingDemoteFactors.has_value());
  EXPECT_EQ(rankingDemoteFactors->size(), 10u);
  struct Case {
    const char* what;
    ProfiloCondizione cond;
    int score, want;
  } cases[] = {
      {"factor 60", Cond("ipertensione", "401.9"), 100, 40},
      {"integer truncation", Cond("ipertensione", "401.9"), 7, 2},
      {"name looked up lower-cased", Cond("Ipertensione", ""), 100, 40},
      {"zero score", Cond("ipertensione", "401.9"), 0, 0},
      {"negative score", Cond("cond_di_prova", "401.9"), -5, -5},
      {"no factor, code under a no-DM prefix", Cond("cond_di_prova", "401.9"), 100, 50},
      {"no dot after the prefix", Cond("cond_di_prova", "4019"), 100, 100},
      {"code padded with blanks", Cond("cond_di_prova", " 401.9 "), 100, 50},
      {"no code", Cond("cond_di_prova", ""), 100, 100},
      {"variant override keeps the score", Cond("fibrillazione_atriale", "401.9", "FA permanente"), 100, 100},
      {"same name without the variant word", Cond("fibrillazione_atriale", "401.9", "Fibrillazione atriale"), 100, 50},
  };
  for (const auto& c : cases) EXPECT_EQ(applyRankingDemoteFull(c.score, c.cond), c.want) << c.what;
}

// Without the table the no-DM halving still applies; out-of-range factors are dropped.
TEST_F(RankingDemoteTest, Documents) {
  {
    testutil::LogLines log;
    ASSERT_TRUE(loadRankingDemote().has_value());
    EXPECT_EQ(log.Count("[ranking_demote] loaded: 10 entries"), 1);
  }
  auto r = testutil::WithDocument(
      "ranking_demote.json", R"({"_doc": "x", "demote_factors": {" Cataratta ": 50, "a": -1, "b": 101, "": 20, "c": 0}})",
      loadRankingDemote);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(rankingDemoteFactors->size(), 2u);
  EXPECT_EQ(applyRankingDemoteFull(10, Cond("cataratta", "")), 5);
  EXPECT_EQ(applyRankingDemoteFull(10, Cond("c", "401.9")), 5);  // factor 0: on to the code test
  r = testutil::WithDocument("ranking_demote.json", "[1,", loadRankingDemote);
  EXPECT_FALSE(r.has_value());
  EXPECT_FALSE(rankingDemoteFactors.has_value());
  EXPECT_EQ(applyRankingDemoteFull(100, Cond("ipertensione", "401.9")), 50);
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
