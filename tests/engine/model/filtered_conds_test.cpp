#include "engine/model/filtered_conds.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

using Conds = std::vector<ProfiloCondizione>;

// "A|1" is the condition A with the code 1; "A|" has no code.
Conds Parse(std::initializer_list<std::string_view> ids) {
  Conds out;
  for (std::string_view id : ids) {
    ProfiloCondizione c;
    size_t bar = id.find('|');
    c.Nome = std::string(id.substr(0, bar));
    c.CodiceICD9 = std::string(id.substr(bar + 1));
    c.Label = "label di " + c.Nome;
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<std::string> Ids(const Conds& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(condIdentity(c));
  return out;
}

TEST(TrackFilteredConds, RecordsWhatThePassDropped) {
  struct Case {
    const char* what;
    Conds before, after;
    std::vector<std::string> recorded;
  };
  Case cases[] = {
      {"nothing dropped", Parse({"A|1", "B|2"}), Parse({"A|1", "B|2"}), {}},
      {"a recode without a drop leaves no trace", Parse({"A|1", "B|2"}), Parse({"A|1", "B|9"}), {}},
      {"a drop and a recode: the recoded one under its old code, in the order given",
       Parse({"A|1", "B|2", "C|3"}), Parse({"A|1", "B|9"}), {"B|2", "C|3"}},
      {"two of one identity, one kept", Parse({"A|1", "A|1"}), Parse({"A|1"}), {}},
      {"two of one identity, none kept", Parse({"A|1", "A|1"}), Parse({}), {"A|1", "A|1"}},
      {"no code: name and empty code", Parse({"A|", "A|1"}), Parse({"A|1"}), {"A|"}},
      {"everything dropped from an empty result", Parse({"A|1"}), Parse({}), {"A|1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClinicalProfile p;
    Conds out = trackFilteredConds(&p, c.before, c.after, kFilterAggregatorDedup.name, kFilterAggregatorDedup.reason);
    EXPECT_EQ(Ids(out), Ids(c.after));
    std::vector<std::string> got;
    for (const auto& f : p.FilteredConds) {
      got.push_back(condIdentity(f.Cond));
      EXPECT_EQ(f.FilterName, "aggregator_dedup");
      EXPECT_EQ(f.Reason, "Sussunta da cond con codice ICD-9 piu' specifico");
      EXPECT_EQ(f.Cond.Label, "label di " + f.Cond.Nome);  // the condition as it stood
    }
    EXPECT_EQ(got, c.recorded);
  }
  // Without a profile the result comes back and nothing can be recorded.
  EXPECT_EQ(Ids(trackFilteredConds(nullptr, Parse({"A|1", "B|2"}), Parse({"A|1"}), "x", "y")),
            std::vector<std::string>{"A|1"});
}

TEST(TrackFilteredConds, TrackedPassesAppendInPassOrderAndEditingPassesRecordNothing) {
  ClinicalProfile p;
  p.Condizioni = Parse({"A|1", "B|2", "C|3"});
  FilteredCond earlier{Parse({"Z|0"})[0], "aggregazione_oncologica", "x"};
  p.FilteredConds.push_back(earlier);

  runTrackedPass(p, kFilterDowngradeStorico, [](Conds& list) { list[0].SoloAnamnesi = true; });
  EXPECT_TRUE(p.Condizioni[0].SoloAnamnesi);  // edited in place, nothing recorded
  runTrackedPass(p, kFilterUncertainty, [](const Conds& held) { return Conds{held[0], held[2]}; });
  runTrackedPass(p, kFilterLabelIcdSync, [](const Conds& held) { return Conds{held[1]}; });

  EXPECT_EQ(Ids(p.Condizioni), std::vector<std::string>{"C|3"});
  ASSERT_EQ(p.FilteredConds.size(), 3u);
  EXPECT_EQ(p.FilteredConds[0].FilterName, "aggregazione_oncologica");  // never edited or removed
  EXPECT_EQ(condIdentity(p.FilteredConds[1].Cond), "B|2");
  EXPECT_EQ(p.FilteredConds[1].FilterName, "uncertainty");
  EXPECT_EQ(condIdentity(p.FilteredConds[2].Cond), "A|1");
  EXPECT_TRUE(p.FilteredConds[2].Cond.SoloAnamnesi);
  EXPECT_EQ(p.FilteredConds[2].FilterName, "label_icd_sync");
  EXPECT_EQ(p.FilteredConds[2].Reason, "Label incoerente col codice ICD-9 canonical (sede/temporal/lateralizzazione)");

  Json j = ToJson(p)["filtered_conds"][1];
  EXPECT_EQ(j["cond"]["nome"], "B");
  EXPECT_EQ(j["filter_name"], "uncertainty");
  EXPECT_EQ(j["reason"], "Diagnosi sospetta/da confermare (marker di incertezza nel referto)");
}

}  // namespace
}  // namespace breluna::engine
