#include "engine/profile/label_number_agreement.h"

#include <gtest/gtest.h>

#include "../log_capture.h"
#include "../with_document.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/finish/label_rule_filters.h"

namespace breluna::engine {
namespace {

class LabelAgreementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override { ASSERT_TRUE(loadLabelNumberAgreement().has_value()); }
};

TEST_F(LabelAgreementTest, ShippedDocumentLoadsEveryTable) {
  testutil::LogLines log;
  ASSERT_TRUE(loadLabelNumberAgreement().has_value());
  EXPECT_EQ(log.Count("[label_number_agreement] loaded: 26 singular_organs, 14 plural_markers, 55 plural→singular, "
                      "1 internal_qualifiers, 88 incompatible_pairs, 92 no_lateralization, 43 no_site, "
                      "21 cond_specific_incompat, 7 requires_direct_evidence, 23 resolved_eligible, "
                      "76 resolved_patterns, 24 uncertainty_blocked, 12 uncertainty_markers"),
            1);
  const auto& a = labelAgreement;
  EXPECT_EQ(a.CondNoVertebralSite.size(), 23u);
  EXPECT_EQ(a.CondUncertaintyConfirmCues.size(), 7u);
  EXPECT_EQ(a.CondQualifBeforeSite.size(), 8u);
  EXPECT_EQ(a.QualifierPrefixNormalize.size(), 8u);
  EXPECT_EQ(a.CondLockedOneAnatomicSite.size(), 4u);
  EXPECT_EQ(a.AnatomicSitesArti.size(), 30u);
}

TEST_F(LabelAgreementTest, Predicates) {
  EXPECT_TRUE(isQualifierIncompatible("ipertensione arteriosa", "lieve"));
  EXPECT_TRUE(isQualifierIncompatible("scompenso cardiaco", "compensato"));
  EXPECT_TRUE(isQualifierIncompatible("fibrillazione atriale parossistica", "grado 2"));
  EXPECT_FALSE(isQualifierIncompatible("gastrite", "cronica"));
  EXPECT_TRUE(isQualifierIncompatibleMultiWord("esiti di ictus", "in atto"));
  EXPECT_FALSE(isQualifierIncompatibleMultiWord("esiti di ictus", "attiva"));
  EXPECT_TRUE(isQualifierIncompatible("esiti di ictus", "attiva"));
  EXPECT_TRUE(isQualifierIncompatibleCondSpecific("esiti di frattura del femore", "grave"));
  EXPECT_FALSE(isQualifierIncompatibleCondSpecific("gastrite", "grave"));
  // "tia" is a substring test: every label holding it takes no side.
  for (const char* label : {"retinopatia diabetica", "cardiopatia", "artropatia"})
    EXPECT_TRUE(labelIsSystemicNoLateralization(label)) << label;
  EXPECT_TRUE(labelIsSystemicNoSite("diabete mellito tipo 2"));
  EXPECT_TRUE(labelIsSingularOrgan("carcinoma della vescica"));
  EXPECT_TRUE(labelIsNoVertebralSite("ernia iatale"));
  EXPECT_FALSE(labelIsNoVertebralSite("ernia discale"));
  EXPECT_TRUE(isInternalQualifier(" LAB_patologico_recente "));
  EXPECT_EQ(applyQualifierPrefixNormalize(" Remissione "), "in remissione");
  EXPECT_EQ(applyQualifierPrefixNormalize("stabile"), "stabile");
  EXPECT_TRUE(condRequiresQualifBeforeSite("osteomielite"));
  EXPECT_TRUE(condIsLockedOneAnatomicSite("  Frattura del femore"));
  EXPECT_FALSE(condIsLockedOneAnatomicSite(""));
  // A marker written with a trailing blank is trimmed: "abi " matches «abitudini».
  auto markers = condRequiresMarkers(" Vasculopatia_Diabetica ");
  EXPECT_NE(std::find(markers.begin(), markers.end(), "abi"), markers.end());
  EXPECT_TRUE(condRequiresMarkers("gastrite").empty());
}

TEST_F(LabelAgreementTest, QualifierNumber) {
  struct Case {
    const char *qualifier, *label, *want;
  } cases[] = {
      {"croniche", "Metastasi epatiche", "croniche"},  // intrinsically plural label
      {"croniche", "Gastrite", "cronica"},
      {"croniche", "BPCO", "croniche"},  // acronym
      {"Lievi", "Enfisema", "Lieve"},
      {"stabile", "Gastrite", "stabile"},  // not in the table
      {"lievi", "   ", "lievi"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeQualifierNumber(c.qualifier, c.label), c.want) << c.qualifier << " / " << c.label;
}

TEST_F(LabelAgreementTest, MalformedDocumentEmptiesTablesAndFiltersKeepTheirLists) {
  testutil::LogLines log;
  auto r = testutil::WithDocument("label_number_agreement.json", "{\"singular_organs\": [1, 2", [](const jsondoc::Source& docs) {
    return startup::Run(docs);
  });
  ASSERT_TRUE(r.has_value());  // optional: the start goes on
  EXPECT_TRUE(log.Any("[label_number_agreement] parse error:"));
  EXPECT_TRUE(labelAgreement.CondRequiresDirectEvidence.empty());
  EXPECT_FALSE(isQualifierIncompatible("ipertensione arteriosa", "lieve"));
  EXPECT_EQ(normalizeQualifierNumber("croniche", "Gastrite"), "croniche");

  ProfiloCondizione retina, cataract, erisipela;
  retina.Nome = "retinopatia_diabetica";
  cataract.Nome = "cataratta";
  cataract.Contesto = "intervento di cataratta nel 2019";
  erisipela.Nome = "erisipela";
  erisipela.Contesto = "sospetta erisipela";
  const std::vector<ProfiloCondizione> conds = {retina, cataract, erisipela};
  EXPECT_EQ(ApplyDirectEvidenceFilter(conds, "").size(), 3u);
  EXPECT_EQ(ApplyResolvedTemporalFilter(conds).size(), 3u);
  EXPECT_EQ(ApplyUncertaintyFilter(conds).size(), 3u);
}

TEST_F(LabelAgreementTest, WrongTypeIsAParseError) {
  auto r = testutil::WithDocument("label_number_agreement.json", R"({"cond_requires_direct_evidence": {"x": "y"}})",
                                  loadLabelNumberAgreement);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(labelAgreement.CondRequiresDirectEvidence.empty());
}

}  // namespace
}  // namespace breluna::engine
