#include "engine/refine/dedup_parent_child_codes.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "engine/refine/condition_list.h"
#include "engine/log_capture.h"
#include "engine/start_with_document.h"
#include "engine/started_engine.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

using DedupCodes = testutil::StartedEngineIn2026;

std::vector<std::string> Codes(const std::vector<ProfiloCondizione>& conds) {
  std::vector<std::string> out;
  for (const auto& c : conds) out.push_back(c.CodiceICD9);
  return out;
}

ClinicalProfile WithCodes(const std::vector<std::string>& codes) {
  ClinicalProfile p;
  for (size_t i = 0; i < codes.size(); ++i)
    p.Condizioni.push_back(testutil::Cond("cond" + std::to_string(i), "Condizione " + std::to_string(i), codes[i]));
  return p;
}

TEST(ICDParentCode, StrictParents) {
  struct {
    const char *parent, *child;
    bool want;
  } cases[] = {
      {"250", "250.0", true},  {"250", "250.00", true}, {"250.0", "250.00", true}, {"428.2", "428.20", true},
      {"401", "4019", false},  {"250", "250", false},   {"", "250.0", false},      {"250.0", "", false},
      {"250.0", "250.", false}, {"250.00", "250.0", false}, {"V10", "V10.3", true}, {"25", "250.0", false},
  };
  for (const auto& tc : cases) EXPECT_EQ(isICDParentCode(tc.parent, tc.child), tc.want) << tc.parent << " " << tc.child;
}

// The two steps in the driver's order, on lists of codes.
TEST_F(DedupCodes, KeepsTheMostSpecificCode) {
  struct {
    const char* what;
    std::vector<std::string> codes, want;
  } cases[] = {
      {"parents at two levels", {"250", "250.0", "250.00"}, {"250.00"}},
      {"no point: the child must continue with one", {"401", "4019"}, {"401", "4019"}},
      {"category before a subclassification", {"428", "428.20"}, {"428.20"}},
      {"subcategory before a subclassification", {"428.2", "428.20"}, {"428.20"}},
      {"the same code twice", {"250.00", "250.00"}, {"250.00", "250.00"}},
      {"trimmed and upper-cased", {" 250 ", "250.00", "v10", "V10.3"}, {"250.00", "V10.3"}},
      {"NOS with a specific sibling", {"362.50", "362.52"}, {"362.52"}},
      {"NOS heart failure with a specific one", {"428.9", "428.0"}, {"428.0"}},
      {"NOS next to a subclassification", {"428.20", "428.9"}, {"428.20"}},
      {"NOS twice", {"428.9", "428.9"}, {"428.9", "428.9"}},
      {"another sub-family is another disease", {"428.9", "429.0"}, {"428.9", "429.0"}},
      {"parent first, then the NOS sibling", {"428", "428.9", "428.0"}, {"428.0"}},
      {"a condition without a code takes no part", {"", "250.00"}, {"", "250.00"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    ClinicalProfile p = WithCodes(tc.codes);
    DedupParentChildCodes(&p);
    DedupNOSSiblings(&p);
    EXPECT_EQ(Codes(p.Condizioni), tc.want);
  }
}

TEST_F(DedupCodes, CheckboxOnlyConditionsTakeNoPart) {
  ClinicalProfile p = WithCodes({"250", "250.00", "428.9", "428.0"});
  p.Condizioni[0].CheckboxOnly = true;  // never goes
  p.Condizioni[3].CheckboxOnly = true;  // never makes 428.9 go
  DedupParentChildCodes(&p);
  DedupNOSSiblings(&p);
  EXPECT_EQ(Codes(p.Condizioni), (std::vector<std::string>{"250", "250.00", "428.9", "428.0"}));

  p = WithCodes({"250", "250.00"});
  p.Condizioni[1].CheckboxOnly = true;
  DedupParentChildCodes(&p);
  EXPECT_EQ(Codes(p.Condizioni), (std::vector<std::string>{"250", "250.00"}));
}

TEST_F(DedupCodes, RecordsLogsAndPrunesCertificateCodes) {
  testutil::LogLines log;
  ClinicalProfile p;
  p.Condizioni = {testutil::Cond("diabete_tipo2", "Diabete \"mellito\"", "250"),
                  testutil::Cond("diabete_tipo2", "Diabete mellito tipo 2", "250.00"),
                  testutil::Cond("scompenso_cardiaco", "Scompenso cardiaco", "428.9"),
                  testutil::Cond("scompenso_cardiaco", "Scompenso sistolico", "428.20"),
                  testutil::Cond("diabete_tipo2", "Diabete mellito tipo 2", "250.00")};
  p.CodiciICD9 = {{"250", "", true}, {"428.20", "", true}, {"585.3", "", true}, {"250.00", "", true}};
  DedupParentChildCodes(&p);
  EXPECT_EQ(log.Count(R"([dedup_parent_child] DROP "Diabete \"mellito\"" (250): genitore di un codice piu' specifico gia' presente)"), 1);
  ASSERT_EQ(p.FilteredConds.size(), 1u);
  EXPECT_EQ(p.FilteredConds[0].FilterName, "dedup_genitore_figlio");
  EXPECT_EQ(p.FilteredConds[0].Reason, "genitore di un codice piu' specifico gia' presente nel profilo");
  // Entries of no kept condition go too, even when no dropped condition carried them.
  ASSERT_EQ(p.CodiciICD9.size(), 2u);
  EXPECT_EQ(p.CodiciICD9[0].Codice, "428.20");
  EXPECT_EQ(p.CodiciICD9[1].Codice, "250.00");

  DedupNOSSiblings(&p);
  EXPECT_EQ(log.Count(R"([nos_sibling_dedup] DROP "Scompenso cardiaco" (428.9): codice NOS, presente un fratello piu' specifico)"), 1);
  ASSERT_EQ(p.FilteredConds.size(), 2u);
  EXPECT_EQ(p.FilteredConds[1].FilterName, "dedup_genitore_figlio");
  EXPECT_EQ(p.FilteredConds[1].Reason, "codice NOS, presente un fratello piu' specifico");
  EXPECT_EQ(Codes(p.Condizioni), (std::vector<std::string>{"250.00", "428.20", "250.00"}));

  // Nothing dropped: the certificate codes stay as they are.
  ClinicalProfile q = WithCodes({"250.00", "401.9"});
  q.CodiciICD9 = {{"585.3", "", true}};
  DedupParentChildCodes(&q);
  DedupNOSSiblings(&q);
  EXPECT_EQ(q.CodiciICD9.size(), 1u);
  EXPECT_TRUE(q.FilteredConds.empty());
  DedupParentChildCodes(nullptr);
  DedupNOSSiblings(nullptr);
}

TEST_F(DedupCodes, ADroppedTwinOfAKeptConditionIsNotRecorded) {
  ClinicalProfile p;
  // The parent carries the same identity as a kept condition: it goes without a record.
  p.Condizioni = {testutil::Cond("x", "A", "250"), testutil::Cond("x", "B", "250"),
                  testutil::Cond("y", "C", "250.0")};
  p.Condizioni[1].CheckboxOnly = true;
  DedupParentChildCodes(&p);
  EXPECT_EQ(Codes(p.Condizioni), (std::vector<std::string>{"250", "250.0"}));
  EXPECT_TRUE(p.FilteredConds.empty());
}

TEST(NOSSiblingLoading, TableAndBrokenDocument) {
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(NOSSiblingCodes(), (std::map<std::string, std::string>{{"362.50", "362.5"}, {"428.9", "428"}}));
  EXPECT_EQ(startup::LastTrace().stage2.at(15).tables.at(0).size, 2u);

  const std::string broken = "{\"nos_codes\": {";
  std::string err = jsondoc::Parse(broken).error().message;
  testutil::LogLines log;
  ASSERT_TRUE(testutil::StartWithDocument("nos_sibling_codes.json", broken).has_value());
  EXPECT_EQ(log.Count("[nos_sibling_dedup] parse error: " + err), 1);
  ClinicalProfile p = WithCodes({"428.9", "428.0"});
  DedupNOSSiblings(&p);
  EXPECT_EQ(p.Condizioni.size(), 2u);

  ASSERT_TRUE(testutil::StartWithDocument("nos_sibling_codes.json", R"({"nos_codes": {" v10.9 ": " v10 "}})").has_value());
  EXPECT_EQ(NOSSiblingCodes(), (std::map<std::string, std::string>{{"V10.9", "V10"}}));
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
