#include "engine/refine/diagnosis_exclusion.h"

#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"
#include "engine/started_engine.h"
#include "engine/tagging/record.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

class DiagnosisExclusionTest : public testutil::StartedEngineIn2026 {
 protected:
  static ClinicalProfile Profile(const std::vector<std::string>& texts) {
    ClinicalProfile p;
    for (const auto& t : texts) {
      DocParsed d;
      d.Testo = t;
      p.Documenti.push_back(d);
    }
    ProfiloCondizione ep;
    ep.Nome = "embolia_polmonare";
    ep.Label = "Embolia polmonare";
    ep.CodiceICD9 = "415.19";
    ProfiloCondizione other;
    other.Nome = "ipertensione_arteriosa";
    other.Label = "Ipertensione arteriosa";
    other.CodiceICD9 = "401.9";
    p.Condizioni = {ep, other};
    p.CodiciICD9 = {{"415.19", "Embolia polmonare"}, {"401.9", "Ipertensione"}};
    p.Referti = BuildRecord(p.Documenti, {});
    return p;
  }
};

TEST_F(DiagnosisExclusionTest, RemovesOnlyConditionsNeverAffirmedCleanly) {
  const std::string excluded = "Scintigrafia che tenderebbe ad escludere una embolia polmonare.";
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    bool removed;
  };
  const Case cases[] = {
      {"excluded alone", {excluded}, true},
      {"plus a plain mention", {excluded, "Diagnosi: embolia polmonare."}, false},
      {"plus a hedged mention", {excluded, "Sospetta embolia polmonare."}, true},
      {"immediate prefix", {"TC torace senza embolia polmonare"}, true},
      {"postfix after a comma", {"Embolia polmonare, esclusa"}, true},
      {"verb without its marker", {"Si esclude embolia polmonare"}, false},
      {"only hedged", {"Sospetta embolia polmonare"}, false},
      // A relative's illness affirms nothing of the patient's; the patient's own past one does.
      {"plus a father's", {excluded, "Il padre ha avuto una embolia polmonare a sessant'anni."}, true},
      {"plus the patient's own of years ago", {excluded, "Embolia polmonare nel 2010, trattata con anticoagulanti."}, false},
  };
  for (const auto& k : cases) {
    ClinicalProfile p = Profile(k.texts);
    ResolveExcludedDiagnoses(p);
    ASSERT_EQ(p.Condizioni.size(), k.removed ? 1u : 2u) << k.what;
    EXPECT_EQ(p.Condizioni.back().Nome, "ipertensione_arteriosa") << k.what;
    EXPECT_EQ(p.CodiciICD9.size(), k.removed ? 1u : 2u) << k.what;
    if (k.removed) {
      ASSERT_EQ(p.FilteredConds.size(), 1u) << k.what;
      EXPECT_EQ(p.FilteredConds[0].FilterName, "diagnosi_esclusa");
      EXPECT_EQ(p.CodiciICD9[0].Codice, "401.9");
    } else {
      EXPECT_TRUE(p.FilteredConds.empty()) << k.what;
    }
  }
}

TEST_F(DiagnosisExclusionTest, MarkerMustGovernTheKeyword) {
  const std::string t = "carotidea non significativa encefalopatia";
  const size_t s = t.find("encefalopatia");
  EXPECT_FALSE(kwIsExcludedAt(t, s, s + 13));
  EXPECT_TRUE(gapOnlyConnectors(" una chiara "));
  EXPECT_FALSE(gapOnlyConnectors(" una chiara grave "));
  const std::string u = "negativo per la presenza di embolia polmonare";
  EXPECT_TRUE(kwIsExcludedAt(u, u.find("embolia"), u.size()));
}

TEST_F(DiagnosisExclusionTest, BadDocumentLeavesEverything) {
  testutil::LogLines logs;
  testutil::WithDocument("diagnosis_exclusion.json", "{", [&](const jsondoc::Source& docs) {
    ASSERT_TRUE(startup::Run(docs).has_value());
    ClinicalProfile p = Profile({"senza embolia polmonare"});
    ResolveExcludedDiagnoses(p);
    EXPECT_EQ(p.Condizioni.size(), 2u);
  });
  EXPECT_TRUE(logs.Any("[diagnosis_exclusion] parse error:"));
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
