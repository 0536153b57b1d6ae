#include "engine/refine/concept_graph.h"
#include "engine/refine/documentation_depth.h"
#include "engine/refine/drug_corroboration.h"
#include "engine/knowledge/drug_suspension.h"
#include "engine/refine/narrative_chronic.h"
#include "engine/refine/qualificatori_etichetta.h"
#include "engine/refine/rejection_reasons.h"
#include "engine/refine/severe_hallucination.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"
#include "engine/start_with_document.h"

namespace breluna::engine {
namespace {

class ReferenceDocumentsTest : public ::testing::Test {
 protected:
  void TearDown() override { ASSERT_TRUE(startup::Run().has_value()); }  // the shipped tables again
};

// The shipped documents load with the counts their load lines announce.
TEST_F(ReferenceDocumentsTest, ShippedDocumentsLoadAndLogTheirCounts) {
  testutil::LogLines log;
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(log.Count("[concept_graph] loaded: 11 concepts, 8 equivalent reverse, 21 alt-family reverse, 6 "
                      "family-equiv clusters (17 families total), 52 aliases"),
            1);
  EXPECT_EQ(log.Count("[documentation_depth] loaded: weights sum=100, bands minima<=30, ricca>=65"), 1);
  EXPECT_EQ(log.Count("[drug_corroboration] loaded: 11 rules"), 1);
  EXPECT_EQ(log.Count("[qualificatori_etichetta] loaded: 151 token in 13 gruppi"), 1);

  EXPECT_EQ(documentationDepth().DiagnosticTypes.Patterns.size(), 15u);
  EXPECT_EQ(documentationDepth().Policy.size(), 3u);
  EXPECT_EQ(drugSuspension().WindowCharsBefore, 120);
  EXPECT_EQ(drugSuspension().WindowCharsAfter, 40);
  EXPECT_EQ(drugSuspension().SuspensionVerbsBefore.size(), 126u);
  EXPECT_EQ(drugSuspension().SuspensionKeywordsAfter.size(), 98u);
  ASSERT_EQ(narrativeChronic().size(), 15u);
  EXPECT_TRUE(narrativeChronic().contains("fibrillazione_atriale") && narrativeChronic().contains("asma"));
  ASSERT_EQ(rejectionReasons().Reasons.size(), 6u);
  EXPECT_EQ(rejectionReasons().Reasons[0].Label, "Negazione non rilevata (\"esclusa\", \"non\", \"assente\")");
  EXPECT_EQ(qualificatoriEtichetta().size(), 151u);

  int severe = 0, moderate = 0, mild = 0;
  for (const auto& r : severeHallucinationRanges()) (r.Class == "severe" ? severe : r.Class == "moderate" ? moderate : mild)++;
  EXPECT_EQ(severe, 96);
  EXPECT_EQ(moderate, 21);
  EXPECT_EQ(mild, 23);
  EXPECT_EQ(severeHallucinationRanges().front().Class, "severe");
  EXPECT_EQ(severeHallucinationRanges().back().Class, "mild");
}

// The three documents that stop the start, each with its message; the frame reports it and the
// process is never ended by the loader.
TEST_F(ReferenceDocumentsTest, BadDocumentsStopTheStartWithTheirMessage) {
  struct Case {
    std::string doc, content, want;
  };
  const Case cases[] = {
      {"documentation_depth.json",
       R"({"weights": {"n_referti": 25, "n_diagnostici": 30, "n_cda2_strutturati": 20, "diversita_sorgenti": 10,
           "span_temporale_mesi": 16}})",
       "[documentation_depth] pesi devono sommare a 100, got 101"},
      {"documentation_depth.json", "{", "[documentation_depth] parse JSON: "},
      {"documentation_depth.json", R"({"weights": {"n_referti": "25"}})", "[documentation_depth] parse JSON: "},
      {"qualificatori_etichetta.json", R"({"_doc": "x", "negatori": ["non"], "lateralita": "destro"})",
       "qualificatori_etichetta.json, gruppo \"lateralita\": "},
      {"qualificatori_etichetta.json", R"({"decorso": ["acuto", 3]})", "qualificatori_etichetta.json, gruppo \"decorso\": "},
      {"qualificatori_etichetta.json", "[", "qualificatori_etichetta.json: "},
      {"rejection_reasons.json", R"({"reasons": [{"id": 1}]})", "rejection_reasons.json: "},
      {"branche_apparato.json", R"({"order": "Oncologiche"})", "branche_apparato.json: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Status s = testutil::StartWithDocument(c.doc, c.content);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(s.error().message.starts_with(c.want)) << s.error().message;
  }
}

// The optional documents: a broken one logs its line and leaves its table empty, the start goes on.
TEST_F(ReferenceDocumentsTest, BrokenOptionalDocumentsLogAndLeaveTablesEmpty) {
  struct Case {
    std::string doc, content, wantLine;
    bool (*empty)();
  };
  const Case cases[] = {
      {"concept_graph.json", R"({"concepts": {"x": {"equivalent_to": "y"}}})", "[concept_graph] parse error: ",
       [] { return conceptGraph().concepts.empty() && conceptGraph().aliases.empty(); }},
      {"drug_suspension.json", "{", "[drug_suspension] parse error: ",
       [] { return drugSuspension().SuspensionVerbsBefore.empty() && drugSuspension().WindowCharsBefore == 0; }},
      {"drug_corroboration.json", R"({"rules": {}})", "[drug_corroboration] parse error: ",
       [] { return drugCorroborationRules().empty(); }},
      {"narrative_chronic.json", R"({"narrative_chronic": [{"condition": ["asma"]}]})", "[narrative_chronic] parse error: ",
       [] { return narrativeChronic().empty(); }},
      {"severe_hallucination.json", R"({"severity_thresholds": []})", "[severe_hallucination] parse error: ",
       [] { return severeHallucinationRanges().empty(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    testutil::LogLines log;
    ASSERT_TRUE(testutil::StartWithDocument(c.doc, c.content).has_value());
    EXPECT_TRUE(log.Any(c.wantLine));
    EXPECT_TRUE(c.empty());
  }
}

TEST_F(ReferenceDocumentsTest, DefaultsAndCleaningAtLoad) {
  ASSERT_TRUE(testutil::StartWithDocument("drug_suspension.json",
                                          R"({"window_chars_before": 0, "window_chars_after": -3, "suspension_verbs_before": ["sospendere"]})")
                  .has_value());
  EXPECT_EQ(drugSuspension().WindowCharsBefore, 80);
  EXPECT_EQ(drugSuspension().WindowCharsAfter, 40);

  ASSERT_TRUE(testutil::StartWithDocument("severe_hallucination.json",
                                          R"({"_doc": "x", "severity_thresholds": {"mild": {"icd9_codes_examples": ["272.0"]},
                                              "severe": {"icd9_codes_examples": [" 140-208 ", "   ", ""]}}})")
                  .has_value());
  ASSERT_EQ(severeHallucinationRanges().size(), 2u);
  EXPECT_EQ(severeHallucinationRanges()[0].Code, "140-208");
  EXPECT_EQ(severeHallucinationRanges()[0].Class, "severe");
  EXPECT_EQ(severeHallucinationRanges()[1].Class, "mild");

  // Tokens trimmed and lower-cased; empty ones neither kept nor counted; every top-level key
  // counts as a group in the line.
  testutil::LogLines log;
  ASSERT_TRUE(testutil::StartWithDocument("qualificatori_etichetta.json",
                                          R"({"_doc": "x", "lateralita": [" Destro ", "", "destro"], "decorso": []})")
                  .has_value());
  EXPECT_EQ(log.Count("[qualificatori_etichetta] loaded: 2 token in 3 gruppi"), 1);
  EXPECT_EQ(qualificatoriEtichetta(), (std::set<std::string>{"destro"}));

  // A later entry of a condition replaces the earlier one.
  ASSERT_TRUE(testutil::StartWithDocument("narrative_chronic.json",
                                          R"({"narrative_chronic": [{"condition": "asma", "template_breve": "a"},
                                              {"condition": "asma", "template_breve": "b"}]})")
                  .has_value());
  ASSERT_EQ(narrativeChronic().size(), 1u);
  EXPECT_EQ(narrativeChronic().at("asma").TemplateBreve, "b");
}

TEST(FamilyKey, UpperCasedTrimmedCutAtTheFirstPoint) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {{" 290.40 ", "290"}, {"414", "414"}, {".5", ".5"}, {"v42.0", "V42"}, {"", ""}, {"250.0.1", "250"}};
  for (const auto& c : cases) EXPECT_EQ(normalizeFamilyKey(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace breluna::engine
