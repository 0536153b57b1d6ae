#include "engine/refine/aggregator_dedup.h"

#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "engine/refine/condition_list.h"
#include "engine/model/filtered_conds.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using testutil::Cond;
using testutil::Labels;

class AggregatorDedup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadAggregatorDedupGroups().has_value()); }
};

TEST_F(AggregatorDedup, ShippedTablesAndTheirLogLine) {
  testutil::LogLines log;
  ASSERT_TRUE(loadAggregatorDedupGroups().has_value());
  EXPECT_EQ(log.Count("[aggregator_dedup] loaded: 24 cross_family_dedup, 54 anatomic_alias, 13 same_anatomy_families"), 1);
}

TEST_F(AggregatorDedup, MalformedDocumentEmptiesTheTablesAndThePassDropsNothing) {
  auto r = testutil::WithDocument("aggregator_dedup.json", R"({"cross_family_dedup": ["osteopenia"]})",
                                  loadAggregatorDedupGroups);
  EXPECT_FALSE(r.has_value());
  std::vector<ProfiloCondizione> in = {Cond("osteopenia", "Osteopenia"), Cond("osteoporosi", "Osteoporosi")};
  EXPECT_EQ(ApplyAggregatorDedup(in).size(), 2u);
  ASSERT_TRUE(loadAggregatorDedupGroups().has_value());
}

TEST_F(AggregatorDedup, WhatStays) {
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> want;
  } cases[] = {
      {"osteopenia goes when osteoporosis is present",
       {Cond("osteopenia", "Osteopenia"), Cond("Osteoporosi", "Osteoporosi")}, {"Osteoporosi"}},
      {"osteopenia alone stays", {Cond("osteopenia", "Osteopenia")}, {"Osteopenia"}},
      {"a symptom its disease explains goes: the oedema of heart failure",
       {Cond("edema_periferico", "Edema periferico"), Cond("scompenso_cardiaco", "Scompenso cardiaco")},
       {"Scompenso cardiaco"}},
      {"the oedema alone stays", {Cond("edema_periferico", "Edema periferico")}, {"Edema periferico"}},
      {"both stroke conditions go, a dropped master still drops",
       {Cond("ictus", "Ictus"), Cond("postumi_ictus", "Postumi di ictus"), Cond("encefalopatia_vascolare", "Encefalopatia vascolare")},
       {"Encefalopatia vascolare"}},
      {"femoral neck and pertrochanteric: the two-decimal code",
       {Cond("frattura_femore_collo", "Frattura del collo del femore", "820.8"),
        Cond("frattura_pertrocanterica", "Frattura pertrocanterica", "820.21")},
       {"Frattura pertrocanterica"}},
      {"821 and 820 are one femur group",
       {Cond("a", "Frattura diafisaria del femore", "821.00"), Cond("b", "Frattura del femore", "820.8")},
       {"Frattura diafisaria del femore"}},
      {"hemiplegia and hemiparesis after stroke",
       {Cond("emiplegia", "Emiplegia", "342.9"), Cond("postumi", "Emiparesi (postumi cerebrovascolari)", "438.20")},
       {"Emiparesi (postumi cerebrovascolari)"}},
      {"equal specificity: the smaller code",
       {Cond("a", "Frattura di tibia", "823.80"), Cond("b", "Frattura della tibia", "823.00")}, {"Frattura della tibia"}},
      {"equal codes: the smaller label",
       {Cond("a", "Frattura tibia sinistra", "823.00"), Cond("b", "Frattura tibia", "823.00")}, {"Frattura tibia"}},
      {"humerus and 733: different families",
       {Cond("a", "Frattura dell'omero", "812.20"), Cond("b", "Frattura patologica omero", "733.11")},
       {"Frattura dell'omero", "Frattura patologica omero"}},
      {"a site word inside a longer word still names the site",
       {Cond("a", "Frattura ileopubica", "808.2"), Cond("b", "Frattura del bacino", "808.8")}, {"Frattura ileopubica"}},
      {"no code: never grouped",
       {Cond("a", "Frattura di tibia"), Cond("b", "Frattura della tibia", "823.00")},
       {"Frattura di tibia", "Frattura della tibia"}},
  };
  for (const auto& c : cases) {
    auto held = c.in;
    EXPECT_EQ(Labels(ApplyAggregatorDedup(held)), c.want) << c.name;
    EXPECT_EQ(Labels(held), Labels(c.in)) << c.name << ": the input is not modified";
  }
}

TEST_F(AggregatorDedup, KeysSpecificityAndLogLines) {
  EXPECT_EQ(anatomicKey("Frattura del COLLO DEL FEMORE"), "femore");
  EXPECT_EQ(anatomicKey("Crolli vertebrali dorsali"), "vertebra");
  EXPECT_EQ(anatomicKey("Frattura della vertebra lombare L2"), "vertebra_lombare");
  EXPECT_EQ(anatomicKey("Diabete mellito"), "");
  EXPECT_EQ(icd9SpecificityScore("820.21"), 2);
  EXPECT_EQ(icd9SpecificityScore("820"), 0);
  EXPECT_EQ(icd9SpecificityScore("V10.3"), 1);

  testutil::LogLines log;
  ClinicalProfile p;
  p.Condizioni = {Cond("frattura_femore_collo", "Frattura del collo del femore", "820.8"),
                  Cond("frattura_pertrocanterica", "Frattura pertrocanterica", "820.21"),
                  Cond("osteopenia", "Osteopenia", "733.90"), Cond("osteoporosi", "Osteoporosi", "733.00")};
  runTrackedPass(p, kFilterAggregatorDedup, [](const auto& held) { return ApplyAggregatorDedup(held); });
  ASSERT_EQ(p.FilteredConds.size(), 2u);
  EXPECT_EQ(p.FilteredConds[0].Cond.CodiceICD9, "820.8");
  EXPECT_EQ(p.FilteredConds[1].Cond.Nome, "osteopenia");
  EXPECT_EQ(p.FilteredConds[0].Reason, "Sussunta da cond con codice ICD-9 piu' specifico");
  EXPECT_EQ(log.Count("[aggregator_dedup] DROP \"osteopenia\" — master \"osteoporosi\" presente (cross-family dedup)"), 1);
  EXPECT_EQ(log.Count("[aggregator_dedup] DROP \"Frattura del collo del femore\" ICD=\"820.8\" — meno specifico di "
                      "\"Frattura pertrocanterica\" ICD=\"820.21\" (gruppo {_anat_femore femore})"),
            1);
}

}  // namespace
}  // namespace breluna::engine
