/*
 * Checks two filters over a profile's conditions: one holds each label against its ICD-9 code and
 * keeps, recodes or drops the condition, the other drops or recodes conditions whose code belongs
 * to the other sex. The first tests call the filters and their lookups directly; later ones go
 * through the demographics step and through runTrackedPass, where dropped conditions must end up
 * in FilteredConds. The rules are state shared by the whole process and read from
 * label_icd_sync.json. The last test replaces them and has to load the defaults again before it
 * ends.
 */
#include "engine/refine/label_code_agreement.h"

#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"
#include "engine/finish/demographics.h"
#include "engine/refine/condition_list.h"
#include "engine/model/filtered_conds.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using testutil::Cond;
using LabelIcdSyncTest = testutil::StartedEngineIn2026;

// Three outcomes are possible: kept as given, dropped, or kept with both code and label rewritten.
// The rewrite is the "cronica" row, where 584.9 turns into 585.9 and the label into that code's
// own wording, while "acuta" under the same 584.9 passes unchanged. An empty code has nothing to
// be checked against, so its row is kept.
TEST_F(LabelIcdSyncTest, LabelAgainstCode) {
  struct Case {
    const char* code;
    const char* label;
    bool kept;
    const char* wantCode;   // when kept
    const char* wantLabel;  // when kept
  } cases[] = {
      {"805.4", "Frattura vertebrale lombare", true, "805.4", "Frattura vertebrale lombare"},
      {"805.4", "Frattura del femore", false, "", ""},
      {"805.2", "Frattura vertebrale, controllo RADIOLOGICO", false, "", ""},  // "radio" inside a longer word
      {"584.9", "Insufficienza renale cronica", true, "585.9", "Malattia renale cronica non specificata"},
      {"584.9", "Insufficienza renale acuta", true, "584.9", "Insufficienza renale acuta"},
      {"174.9", "Carcinoma mammario metastatico", true, "174.9", "Carcinoma mammario metastatico"},
      {"174.9", "Metastasi mammaria", false, "", ""},
      {"175.9", "Carcinoma mammario in donna", false, "", ""},
      {"369.20", "Ipovisione monolaterale", false, "", ""},
      {"189.0", "Carcinoma renale", true, "189.0", "Carcinoma renale"},
      {"8054", "Frattura del femore", true, "8054", "Frattura del femore"},  // no three-byte fallback here
      {"", "Frattura del femore", true, "", "Frattura del femore"},
  };
  for (const auto& c : cases) {
    const std::vector<ProfiloCondizione> in{Cond("x", c.label, c.code)};
    const auto out = ApplyLabelIcdSyncFilter(in);
    // Has to be an ASSERT: the lines below index out[0], which does not exist if a row expected to
    // stay was dropped.
    ASSERT_EQ(out.size(), c.kept ? 1u : 0u) << c.code << " " << c.label;
    // A correction must be made on a copy. In the 584.9 "cronica" row out[0] carries 585.9 while
    // in[0] still reads 584.9.
    EXPECT_EQ(in[0].CodiceICD9, c.code) << "the given list keeps its code";
    if (!c.kept) continue;
    EXPECT_EQ(out[0].CodiceICD9, c.wantCode) << c.label;
    EXPECT_EQ(out[0].Label, c.wantLabel) << c.code;
  }
}

// The two lookups match differently. "805.4" finds a rule but the bare "805" does not, whereas the
// entry for 185 also covers "185.1" and even "1859" without a dot. Restrictions can also be
// narrower than three digits: 233.1 is limited to women, 233.4 is not limited at all.
TEST_F(LabelIcdSyncTest, RuleAndSexLookup) {
  struct Case {
    const char* code;
    bool rule;
    const char* sex;  // "" when not restricted
  } cases[] = {
      {"805.4", true, ""},   {"805", false, ""},   {"584.9", true, ""},  {"584", false, ""},
      {"185", false, "M"},   {"185.1", false, "M"}, {"1859", false, "M"}, {"174.9", true, "F"},
      {"233.1", false, "F"}, {"233.4", false, ""},  {"60", false, ""},    {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesIcdRule(c.code) != nullptr, c.rule) << c.code;
    // value_or folds "no restriction" into an empty string, so unrestricted codes fit in the same
    // table column as "M" and "F".
    EXPECT_EQ(matchesSexRestriction(c.code).value_or(""), c.sex) << c.code;
  }
}

// The sex is trimmed and compared without regard to case, so " m " acts as "M". An empty sex
// switches the filter off and all three conditions stay; that differs from an unrecognised one
// such as "X".
TEST_F(LabelIcdSyncTest, SexRestriction) {
  const std::vector<ProfiloCondizione> conds{Cond("prostata", "Carcinoma prostatico", "185"),
                                            Cond("mammella", "Carcinoma mammario", "174.9"),
                                            Cond("diabete", "Diabete mellito", "250.00")};
  struct Case {
    const char* sex;
    std::vector<std::string> labels;
  } cases[] = {
      {"F", {"Carcinoma mammario", "Diabete mellito"}},
      {" m ", {"Carcinoma prostatico", "Diabete mellito"}},
      {"", {"Carcinoma prostatico", "Carcinoma mammario", "Diabete mellito"}},
      {"X", {"Diabete mellito"}},  // an unknown sex drops every restricted condition
  };
  for (const auto& c : cases) EXPECT_EQ(testutil::Labels(ApplySexRestrictionFilter(conds, c.sex)), c.labels) << c.sex;

  // A condition both sexes have, coded with a variant of one sex, keeps its general code in the
  // other (a man's stress incontinence); a woman keeps the variant.
  const std::vector<ProfiloCondizione> incontinence{
      Cond("incontinenza_urinaria", "Incontinenza urinaria da sforzo", "625.6")};
  // Label and code are joined so that one comparison shows both that the code changed and that the
  // label did not.
  auto codesFor = [&](const char* sex) {
    std::vector<std::string> out;
    for (const auto& c : ApplySexRestrictionFilter(incontinence, sex)) out.push_back(c.Label + " " + c.CodiceICD9);
    return out;
  };
  EXPECT_EQ(codesFor("M"), std::vector<std::string>{"Incontinenza urinaria da sforzo 788.30"});
  EXPECT_EQ(codesFor("F"), std::vector<std::string>{"Incontinenza urinaria da sforzo 625.6"});

  // Created only here because the table above has already run the same list with "F"; the count of
  // 1 is meant for the single call that follows.
  testutil::LogLines logs;
  ApplySexRestrictionFilter(conds, "F");
  EXPECT_EQ(logs.Count("[r4_sex_restriction] DROP cond \"Carcinoma prostatico\" (ICD=\"185\") — richiede sesso M, paz e' F"), 1);
}

// The demographics step applies the restriction once the fiscal code gives the sex, and records it.
TEST_F(LabelIcdSyncTest, DemographicsRecordSexRestriction) {
  ClinicalProfile p;
  p.Condizioni = {Cond("prostata", "Carcinoma prostatico", "185"), Cond("diabete", "Diabete mellito", "250.00")};
  // The profile starts with no sex set, so the restriction can only work from what this step reads
  // out of the fiscal code.
  SetDemographicsFromCF(p, "VRDNNA50C52F205O", {}, kToday);  // a woman
  EXPECT_EQ(testutil::Labels(p.Condizioni), std::vector<std::string>{"Diabete mellito"});
  ASSERT_EQ(p.FilteredConds.size(), 1u);
  // The record holds the dropped condition itself, code included, not just its name.
  EXPECT_EQ(p.FilteredConds[0].Cond.CodiceICD9, "185");
  EXPECT_EQ(p.FilteredConds[0].FilterName, "sex_restriction");

  // The certificate's code list follows: a dropped condition's code goes, a variant of the other
  // sex becomes the condition's general code.
  ClinicalProfile m;
  // One condition of each kind for a man: 174.9 has no counterpart and is dropped, 625.6 is
  // recoded and stays.
  m.Condizioni = {Cond("mammella", "Carcinoma mammario", "174.9"),
                  Cond("incontinenza_urinaria", "Incontinenza urinaria da sforzo", "625.6")};
  // CodiciICD9 is a list separate from the conditions, so it is filled by hand with the same two
  // codes to see whether the step keeps both lists in line.
  for (const char* code : {"174.9", "625.6"}) {
    CodiceICD9 k;
    k.Codice = code;
    m.CodiciICD9.push_back(k);
  }
  SetDemographicsFromCF(m, "RSSMRA80A01H501U", {}, kToday);  // a man
  std::vector<std::string> codes;
  for (const auto& k : m.CodiciICD9) codes.push_back(k.Codice);
  // Two codes go in and one comes out: 174.9 leaves with its condition and 625.6 is replaced by
  // 788.30 rather than joined by it.
  EXPECT_EQ(codes, std::vector<std::string>{"788.30"});
}

// A run that corrects one code and drops another condition records only the dropped one.
TEST_F(LabelIcdSyncTest, ProfileBuilderRecordsOnlyTheDropped) {
  ClinicalProfile p;
  // One condition to recode (584.9 to 585.9), one to drop (femur under a vertebral code) and one
  // that no rule touches.
  p.Condizioni = {Cond("irc", "Insufficienza renale cronica", "584.9"), Cond("frattura", "Frattura del femore", "805.4"),
                  Cond("diabete", "Diabete mellito", "250.00")};
  // The callable takes the held list by non-const reference and uses the OnHeld form of the
  // filter. What matters is that runTrackedPass can still tell a recoded entry from a removed one.
  runTrackedPass(p, kFilterLabelIcdSync, [](auto& held) { return ApplyLabelIcdSyncFilterOnHeld(held); });
  ASSERT_EQ(p.Condizioni.size(), 2u);
  EXPECT_EQ(p.Condizioni[0].CodiceICD9, "585.9");
  ASSERT_EQ(p.FilteredConds.size(), 1u);
  // The identity is made of name and code, so recoding changes it as well, from "irc|584.9" to
  // "irc|585.9". Comparing the lists before and after by identity alone would wrongly report the
  // corrected condition as dropped.
  EXPECT_EQ(condIdentity(p.FilteredConds[0].Cond), "frattura|805.4");
  EXPECT_EQ(p.FilteredConds[0].FilterName, "label_icd_sync");
  EXPECT_EQ(p.FilteredConds[0].Reason, kFilterLabelIcdSync.reason);
}

TEST_F(LabelIcdSyncTest, Document) {
  {
    testutil::LogLines logs;
    ASSERT_TRUE(loadLabelIcdSync().has_value());
    // These totals describe the default document; adding or removing a rule or a sex entry there
    // means changing them here.
    EXPECT_EQ(logs.Count("[raccordo_etichetta_icd] loaded: 7 ICD label validation rules, 47 sex restriction entries"), 1);
  }
  // Patterns and terms are trimmed, terms lower-cased, empty ones and unknown sexes skipped.
  testutil::WithDocument("label_icd_sync.json",
                         R"({"label_icd_sync_validation": {" 805.* ": {"forbidden_label_terms": [" FEMORE ", " "]},
                                                           " ": {"forbidden_label_terms": ["x"]}},
                             "sex_restriction": {" 185 ": " m ", "174.*": "X", "": "F", "_nota": "F"}})",
                         [](const jsondoc::Source& docs) {
                           // Loading replaces the shared rules instead of adding to them, and the
                           // lookups below, which take no document, read the replaced set.
                           ASSERT_TRUE(loadLabelIcdSync(docs).has_value());
                           const LabelIcdRule* r = matchesIcdRule("805.4");
                           ASSERT_NE(r, nullptr);
                           // The pattern " 805.* " matches 805.4 only once trimmed, and the blank
                           // second term is skipped, since an empty term would be found inside any
                           // label.
                           EXPECT_EQ(r->ForbiddenLabelTerms, std::vector<std::string>{"femore"});
                           EXPECT_EQ(matchesSexRestriction("185").value_or(""), "M");
                           // The default document limits 174.9 to women. Here its entry has the
                           // unknown sex "X" and is skipped, so nothing is left for the code, not
                           // even the earlier value.
                           EXPECT_FALSE(matchesSexRestriction("174.9"));
                         });
  // A document that does not parse leaves both filters inert.
  testutil::LogLines logs;
  testutil::WithDocument("label_icd_sync.json", "{not json", [](const jsondoc::Source& docs) {
    // Startup still succeeds with this document: the parse error is logged, not returned, and the
    // engine runs without these rules.
    ASSERT_TRUE(startup::Run(docs).has_value());
    // Under the default rules both would go, the first for "femore" under 805.4 and the second for
    // a male code in a woman. Finding both still there shows that the old rules were cleared as
    // well.
    const std::vector<ProfiloCondizione> conds{Cond("frattura", "Frattura del femore", "805.4"),
                                              Cond("prostata", "Carcinoma prostatico", "185")};
    EXPECT_EQ(ApplyLabelIcdSyncFilter(conds).size(), 2u);
    EXPECT_EQ(ApplySexRestrictionFilter(conds, "F").size(), 2u);
  });
  EXPECT_TRUE(logs.Any("[raccordo_etichetta_icd] parse error:"));
  // Puts the default rules back; without this, tests that run later in the same process would find
  // both filters inert.
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
