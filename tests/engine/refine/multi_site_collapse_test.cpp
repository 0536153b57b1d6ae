/*
 * Checks the collapse that replaces several fractures of one kind, vertebral or rib, with a single
 * condition at the end of the list. The new entry takes over the members' history, sources and
 * derivations, and gets a code and label that depend on signs of bone disease or trauma in the
 * profile. The tests go from the tracked pass to ApplyMultiSiteCollapse, and then to the builder
 * and the single-rule step called directly. The rules are shared state loaded once for the suite,
 * so the test that breaks them loads them again.
 */
#include "engine/refine/multi_site_collapse.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/log_capture.h"
#include "engine/refine/condition_list.h"
#include "engine/model/filtered_conds.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using testutil::Cond;
using testutil::Labels;

class MultiSiteCollapse : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test, and not before each one. A test that replaces the
  // rules therefore has to restore them itself.
  static void SetUpTestSuite() { ASSERT_TRUE(loadMultiSiteCollapse().has_value()); }
};

// Three fractures with the same name and code but different levels. Each has its own X-ray report
// and all share "Visita fisiatrica.pdf", which gives the merge of sources a duplicate to remove.
std::vector<ProfiloCondizione> DorsalFractures() {
  std::vector<ProfiloCondizione> out;
  for (const char* level : {"D7", "D9", "D11"}) {
    auto c = Cond("esiti_frattura", std::string("Frattura vertebra dorsale ") + level, "805.2");
    c.Sorgenti = {std::string("RX rachide ") + level + ".pdf", "Visita fisiatrica.pdf"};
    Derivazione d;
    d.File = c.Sorgenti.front();
    c.Derivazioni = {d};
    out.push_back(c);
  }
  return out;
}

TEST_F(MultiSiteCollapse, ThreeDorsalFracturesBecomeOneConditionAtTheEnd) {
  testutil::LogLines log;
  ClinicalProfile p;
  p.Condizioni = DorsalFractures();
  // Placed between D7 and D9, so the result shows that the collapsed entry goes to the end, not to
  // the first member's place, and that unrelated conditions stay.
  p.Condizioni.insert(p.Condizioni.begin() + 1, Cond("ipertensione", "Ipertensione arteriosa", "401.9"));
  // Taken before the pass because the pass replaces p.Condizioni.
  const auto held = p.Condizioni;
  runTrackedPass(p, kFilterCollassoMultisede, [](const auto& l) { return ApplyMultiSiteCollapse(l); });

  // The extra parentheses are needed: without them the preprocessor would split the braced list at
  // its commas into further macro arguments.
  ASSERT_EQ(Labels(p.Condizioni), (std::vector<std::string>{"Ipertensione arteriosa", "Crolli vertebrali multipli"}));
  const auto& c = p.Condizioni.back();
  EXPECT_EQ(c.Nome, "esiti_frattura");
  EXPECT_EQ(c.CodiceICD9, "805.8");
  EXPECT_EQ(c.Gravity, 4);
  EXPECT_EQ(c.Confidence, 85);
  // One history step per member, in list order. The steps keep the original label and code 805.2,
  // which the collapsed condition itself no longer shows.
  ASSERT_EQ(c.Storia.size(), 3u);
  EXPECT_EQ(c.Storia[2].Label, "Frattura vertebra dorsale D11");
  EXPECT_EQ(c.Storia[2].ICD9, "805.2");
  // Six source entries become four: the shared visit is kept where it first appears, after the D7
  // report, and is not repeated for D9 and D11.
  EXPECT_EQ(c.Sorgenti, (std::vector<std::string>{"RX rachide D7.pdf", "Visita fisiatrica.pdf", "RX rachide D9.pdf",
                                                  "RX rachide D11.pdf"}));
  ASSERT_EQ(c.Derivazioni.size(), 3u);
  for (const auto& d : c.Derivazioni) EXPECT_EQ(d.Regole, std::vector<std::string>{"multi_site_collapse:vertebrale"});
  EXPECT_EQ(log.Count("[multi_site_collapse] vertebrale: collassate 3 cond -> \"Crolli vertebrali multipli\" (ICD 805.8)"), 1);

  // All three members count as filtered, even though their content lives on in the new condition.
  ASSERT_EQ(p.FilteredConds.size(), 3u);
  EXPECT_EQ(p.FilteredConds[0].FilterName, "collasso_multisede");
  EXPECT_EQ(p.FilteredConds[0].Reason, "piu' sedi della stessa patologia riunite in una voce");
  // The list given to the pass is left as it was.
  auto given = held;
  // given is a non-const copy, so a pass that edited its argument in place would show up here.
  ApplyMultiSiteCollapse(given);
  EXPECT_EQ(Labels(given), Labels(held));
}

// Osteoporosis in the profile decides for 733.13, even after a fall. Osteopenia, or a member
// already coded 733.13, decides for it only when no member speaks of a trauma. In the remaining
// cases the code is 805.8.
TEST_F(MultiSiteCollapse, CodeAndLabelOfTheCollapse) {
  auto fell = DorsalFractures();
  // Only one of the three members mentions the fall, and only in its context; the last variant
  // puts the trauma in a label instead. Either place is enough.
  fell[1].Contesto = "dopo caduta accidentale dalle scale";
  auto pathological = DorsalFractures();
  pathological[0].CodiceICD9 = "733.13";
  // Copied after the code was changed, so this variant has both the 733.13 member and, from the
  // next line, the trauma.
  auto pathologicalAfterFall = pathological;
  pathologicalAfterFall[2].Label = "Frattura traumatica vertebra dorsale D11";
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> extra;  // names of other conditions in the profile
    std::string code, label;
  } cases[] = {
      {"no bone disease", DorsalFractures(), {}, "805.8", "Crolli vertebrali multipli"},
      {"osteoporosis in the profile", DorsalFractures(), {"osteoporosi"}, "733.13",
       "Fratture vertebrali patologiche multiple (osteoporotiche)"},
      {"osteoporosis even after a fall", fell, {"OSTEOPOROSI"}, "733.13",
       "Fratture vertebrali patologiche multiple (osteoporotiche)"},
      {"a fall without osteoporosis", fell, {"osteopenia"}, "805.8", "Crolli vertebrali multipli"},
      {"osteopenia", DorsalFractures(), {"osteopenia"}, "733.13", "Fratture vertebrali patologiche multiple (osteoporotiche)"},
      {"a pathological fracture code", pathological, {}, "733.13", "Fratture vertebrali patologiche multiple (osteoporotiche)"},
      {"a pathological code but a trauma", pathologicalAfterFall, {}, "805.8", "Crolli vertebrali multipli"},
  };
  for (const auto& c : cases) {
    auto in = c.in;
    // Extra conditions go to the front, which keeps the collapsed entry at out.back(). The name
    // also serves as label, and "OSTEOPOROSI" shows that case does not matter.
    for (const auto& n : c.extra) in.insert(in.begin(), Cond(n, n));
    auto out = ApplyMultiSiteCollapse(in);
    // Each extra condition survives and the three fractures count as one, hence size plus one.
    ASSERT_EQ(out.size(), c.extra.size() + 1) << c.name;
    EXPECT_EQ(out.back().CodiceICD9, c.code) << c.name;
    EXPECT_EQ(out.back().Label, c.label) << c.name;
    EXPECT_EQ(out.back().Gravity, 4) << c.name;
  }
}

// A condition read at one place of one report by the keyword given.
ProfiloCondizione ReadAt(const char* nome, const char* label, const char* code, const char* keyword,
                         const char* excerpt = "Nel 2024 frattura somatica di L1 e frattura di L3 da caduta.") {
  auto c = Cond(nome, label, code);
  Derivazione d;
  d.File = "rx_rachide_2026-01-10.rtf";
  // File and default excerpt are the same for every call, so two conditions built here differ in
  // their evidence only by this keyword.
  d.Keyword = keyword;
  d.FraseVerbatim = excerpt;
  c.Derivazioni = {d};
  return c;
}

// Two matches are enough, but they are counted per rule: one vertebral and one rib fracture make
// one each, and both stay. A match can come from the code or from the label alone, as for the
// second rib. An already collapsed entry is not counted, so a single new fracture beside it stays
// below the threshold and the result is stable when run again.
TEST_F(MultiSiteCollapse, WhatCollapses) {
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> want;
  } cases[] = {
      {"rib fractures by code and by label",
       {Cond("esiti_frattura", "Esiti di frattura di 3a costa", "807.03"), Cond("frattura_costale", "Frattura costale destra")},
       {"Fratture costali multiple"}},
      {"one vertebral fracture alone", {Cond("esiti_frattura", "Frattura vertebra lombare L1", "805.4")},
       {"Frattura vertebra lombare L1"}},
      {"a vertebral and a rib fracture stay apart",
       {Cond("esiti_frattura", "Frattura vertebra lombare L1", "805.4"), Cond("esiti_frattura", "Frattura costale", "807.01")},
       {"Frattura vertebra lombare L1", "Frattura costale"}},
      {"a name outside the triggers does not take part",
       {Cond("frattura_femore", "Frattura vertebra lombare", "805.4"), Cond("crollo_vertebrale", "Crollo vertebrale L2", "")},
       {"Frattura vertebra lombare", "Crollo vertebrale L2"}},
      {"an already collapsed condition does not match again",
       {Cond("esiti_frattura", "Crolli vertebrali multipli", "805.8"), Cond("Frattura_Vertebrale", "Frattura vertebrale D12", "")},
       {"Crolli vertebrali multipli", "Frattura vertebrale D12"}},
      {"one fracture read by two rules is one, written by its fuller words",
       {ReadAt("crollo_vertebrale", "Crollo vertebrale", "733.13", "frattura somatica"),
        ReadAt("frattura_vertebrale", "Frattura delle vertebre lombari", "805.4", "frattura somatica di")},
       {"Frattura delle vertebre lombari"}},
      {"two readings of the same words are both kept",
       {ReadAt("crollo_vertebrale", "Crollo vertebrale", "733.13", "frattura somatica"),
        ReadAt("esiti_frattura", "Frattura vertebrale", "805.8", "frattura somatica")},
       {"Crollo vertebrale", "Frattura vertebrale"}},
      {"two levels written in one excerpt are two fractures",
       {ReadAt("frattura_vertebrale", "Frattura di L1", "805.4", "frattura somatica di"),
        ReadAt("frattura_vertebrale", "Frattura di L3", "805.4", "frattura di l3")},
       {"Crolli vertebrali multipli"}},
  };
  for (const auto& c : cases) {
    // For conditions read from the same excerpt the keywords tell readings from fractures.
    // "frattura somatica" lies inside "frattura somatica di", so those two are one fracture and
    // the longer keyword's condition stays. Identical keywords give no reason to prefer one, so
    // both stay. "frattura somatica di" and "frattura di l3" do not contain each other, so they
    // count as two fractures and collapse.
    auto out = ApplyMultiSiteCollapse(c.in);
    EXPECT_EQ(Labels(out), c.want) << c.name;
  }
  // Uses the first row by index, so the rib case must stay at the top of the table.
  auto ribs = ApplyMultiSiteCollapse(cases[0].in);
  EXPECT_EQ(ribs.back().CodiceICD9, "807.09");
}

TEST_F(MultiSiteCollapse, DatesAndHistoryOfTheMembers) {
  auto a = Cond("esiti_frattura", "Frattura vertebra lombare L1", "805.4");
  a.Data = *MakeDate(2019, 3, 1);
  a.DataPrimaDiagnosi = *MakeDate(2018, 5, 1);
  // This step is older than the member's own date (2017 against 2019), which lets the order of the
  // history be checked below.
  a.Storia = {ProgressionStep{.Label = "Cedimento L1", .Data = *MakeDate(2017, 1, 1)}};
  auto b = Cond("esiti_frattura", "Frattura vertebra lombare L3", "805.4");
  b.Data = *MakeDate(2022, 3, 1);
  b.DataPrimaDiagnosi = *MakeDate(2021, 5, 1);
  b.DataUltimaMenzione = *MakeDate(2023, 1, 1);
  // Called directly with the list, the indexes of the members and a rule, so no matching or
  // counting takes part.
  auto c = buildCollapsedCond({a, b}, {0, 1}, multiSiteCollapseRules().rules.front());
  // Each date has its own rule: the latest Data wins (2022 over 2019), the earliest first
  // diagnosis wins (2018 over 2021), and a last mention that only one member has is taken over.
  EXPECT_EQ(c.Data, *MakeDate(2022, 3, 1));
  EXPECT_EQ(c.DataPrimaDiagnosi, *MakeDate(2018, 5, 1));
  EXPECT_EQ(c.DataUltimaMenzione, *MakeDate(2023, 1, 1));
  std::vector<std::string> steps;
  for (const auto& s : c.Storia) steps.push_back(s.Label);
  // The history goes member by member, each member's own step first and then the steps it already
  // had. It is not sorted by date: the 2017 step follows the 2019 one.
  EXPECT_EQ(steps, (std::vector<std::string>{"Frattura vertebra lombare L1", "Cedimento L1", "Frattura vertebra lombare L3"}));
  EXPECT_EQ(c.Storia[0].Data, a.Data);
}

TEST_F(MultiSiteCollapse, RulesBelowTwoOrMissingChangeNothing) {
  // A copy, so lowering the threshold does not touch the shared rules.
  multiSiteRule one = multiSiteCollapseRules().rules.front();
  one.minToCollapse = 1;
  auto in = DorsalFractures();
  // Three members would satisfy a threshold of 1, yet nothing collapses: a threshold below two
  // makes the rule inert, since otherwise a lone fracture would be renamed as multiple.
  EXPECT_EQ(applyRule(in, one).size(), 3u);
  // Here the loader itself reports the failure, and it leaves no rules behind, so the three
  // fractures that normally collapse stay as they are.
  auto r = testutil::WithDocument("multi_site_collapse.json", "{not json", loadMultiSiteCollapse);
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(ApplyMultiSiteCollapse(in).size(), 3u);
  ASSERT_TRUE(loadMultiSiteCollapse().has_value());
  EXPECT_EQ(multiSiteCollapseRules().rules.size(), 2u);
}

}  // namespace
}  // namespace breluna::engine
