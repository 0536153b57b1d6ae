#include "engine/tagging/catalogue_scan.h"

#include <gtest/gtest.h>

#include "engine/knowledge/conditions.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/clinical_excerpts.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

class CatalogueScanTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = conditionRules; }
  void TearDown() override { conditionRules = saved_; }

 private:
  std::vector<conditionRule> saved_;
};

TEST_F(CatalogueScanTest, RulesWithoutOccurrencesAreSkippedAndChangesRebuild) {
  conditionRules = {
      {.Nome = "diabete", .Keywords = {"diabete mellito", "dm2"}},
      {.Nome = "bpco", .Keywords = {"", "BPCO", "broncopneumopatia"}},
      {.Nome = "vuota", .Keywords = {}},
  };
  auto scan = CurrentCatalogueScan();
  std::string lower = "diabete mellito tipo 2, bpco riacutizzata";
  KeywordHits hits = scan->index.Scan(lower);
  EXPECT_TRUE(scan->RuleOccurs(0, hits));
  EXPECT_FALSE(scan->RuleOccurs(1, hits)) << "the keyword is matched as written, in capitals";
  EXPECT_FALSE(scan->RuleOccurs(2, hits));
  EXPECT_EQ(scan->OccurringRules(hits), (std::vector<bool>{true, false, false}));
  // The excerpts and the neighbour index read the lower-cased form ("bpco").
  ASSERT_EQ(scan->lowerKeywordIds[1].size(), 3u);
  EXPECT_EQ(scan->lowerKeywordIds[1][0], UINT32_MAX);
  EXPECT_EQ(hits.At(scan->lowerKeywordIds[1][1]).size(), 1u);
  std::vector<std::string> keys;
  for (const auto& k : scan->NeighbourKeys(hits)) keys.emplace_back(k.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"diabete mellito", "bpco"})) << "keys that do not occur are left out";

  // The same scan while the catalogue stands; a new one once a keyword changes.
  EXPECT_EQ(CurrentCatalogueScan(), scan);
  conditionRules[1].Keywords.push_back("bpco riacutizzata");
  auto rebuilt = CurrentCatalogueScan();
  EXPECT_NE(rebuilt, scan);
  EXPECT_TRUE(rebuilt->RuleOccurs(1, rebuilt->index.Scan(lower)));
  conditionRules[0].Nome = "diabete_tipo2";
  EXPECT_NE(CurrentCatalogueScan(), rebuilt);
}

// The excerpts of every shipped condition are the same read from the scan or searched directly.
TEST_F(CatalogueScanTest, ExcerptsFromTheScanEqualDirectSearch) {
  ASSERT_TRUE(startup::Run().has_value());
  std::string source =
      "Anamnesi: Ipertensione arteriosa, DIABETE MELLITO tipo 2, fibrillazione atriale parossistica.\n"
      "Diagnosi: scompenso cardiaco cronico; insufficienza renale cronica stadio 3; BPCO.\n"
      "Pregresso ictus ischemico. Obesità. Ipotiroidismo. Gonartrosi bilaterale. Diabete.";
  std::string lower = text::ToLowerKeep(source);
  auto scan = CurrentCatalogueScan();
  KeywordHits hits = scan->index.Scan(lower);
  size_t compared = 0;
  for (size_t r = 0; r < conditionRules.size(); ++r) {
    if (!scan->RuleOccurs(r, hits)) continue;
    const auto& kws = conditionRules[r].Keywords;
    for (size_t width : {40u, 400u}) {
      EXPECT_EQ(extractAllContextsMultiLower(source, lower, kws, width, 2000, hits, scan->lowerKeywordIds[r]),
                extractAllContextsMultiLower(source, lower, kws, width, 2000))
          << conditionRules[r].Nome;
    }
    ++compared;
  }
  // The flags read from what occurs agree with the rule-by-rule test on the whole catalogue.
  std::vector<bool> occurring = scan->OccurringRules(hits);
  ASSERT_EQ(occurring.size(), conditionRules.size());
  for (size_t r = 0; r < conditionRules.size(); ++r) EXPECT_EQ(occurring[r], scan->RuleOccurs(r, hits)) << conditionRules[r].Nome;
  EXPECT_GE(compared, 8u);
}

}  // namespace
}  // namespace breluna::engine
