/*
 * Checks the short phrase written beside a condition: its score class, the measured laboratory
 * value and the trend of that value. buildConditionDetail composes it from scores, laboratory
 * texts and an optional heart phenotype, and marks laboratories in the caller's map so that a
 * later bare value is not told twice. trendQualifierOf turns the laboratory series into the
 * callable that supplies the trend words. The table from condition to score is shared by the whole
 * process and filled at the start, so the tests of the shipped entries need a start first, and the
 * test that installs its own table must run the start again afterwards.
 */
#include "engine/sections/condition_score_map.h"

#include <gtest/gtest.h>

#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/start_with_document.h"

namespace breluna::engine {
namespace {

using Scores = std::map<std::string, ScoreClinico>;
using Labs = std::map<std::string, std::string>;
using Reported = std::map<std::string, bool>;

// The case tables file each score under a key equal to Nome, so the two must be changed together.
// Fields not named here keep their defaults.
ScoreClinico Score(const char* nome, double valore, const char* stadio) { return {.Nome = nome, .Valore = valore, .Stadio = stadio}; }
// Only "up" and "down" lead to a trend phrase in the cases below; "stable" and "single" give an
// empty one.
LabTimeSeries Series(const char* nome, const char* trend) { return {.Nome = nome, .Trend = trend}; }

// One start serves the whole suite because its tests only read the loaded table. What a call does
// change, the map of reported laboratories, is local to each test.
class ConditionDetail : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(ConditionDetail, ShippedDocumentMapsTenConditions) {
  // The map is const, so entries are read with at(): a missing condition throws and fails the test
  // instead of inserting an empty score name.
  const auto& m = conditionScoreMap();
  EXPECT_EQ(m.size(), 10u);
  EXPECT_EQ(m.at("irc"), "KDIGO");
  EXPECT_EQ(m.at("insufficienza_respiratoria_cronica"), "GOLD");
  EXPECT_EQ(m.at("neoplasia_metastatica"), "ECOG");
}

TEST_F(ConditionDetail, ScoreLaboratoryAndTrendOfEachCondition) {
  // The two phenotypes carry labels that differ from the class in the score's Stadio, so the
  // expected text shows which of them was used: with biv the label opens the phrase, with lv the
  // class "HFmrEF" stays and "Scompenso a FE ridotta" must not appear.
  const CardiacPhenotype biv{.Type = "biventricular", .Label = "Insufficienza cardiaca biventricolare"};
  const CardiacPhenotype lv{.Type = "HFrEF", .Label = "Scompenso a FE ridotta"};
  // Input and output of one call. The measured text comes from labs as written, while an ejection
  // fraction in brackets comes from the score's number: 42.4 is printed as "FE 42%", and a value
  // of 0 drops the brackets altogether.
  struct Case {
    const char* cond;
    Scores scores;
    Labs labs;
    std::vector<LabTimeSeries> series;
    std::optional<CardiacPhenotype> phenotype;
    Reported before;
    std::string want;
    // Laboratories marked after the call, including those that were marked before it. A score can
    // mark one it does not print: KDIGO marks creatinina even when labs is empty, but eGFR only
    // once its value is written.
    std::vector<std::string> reportedAfter;
  } cases[] = {
      // The score stages the condition; its key value and trend follow, and the values are marked.
      {"irc", {{"KDIGO", Score("KDIGO", 38, "G3b")}}, {{"eGFR", "38"}}, {Series("eGFR", "down")}, {}, {},
       "stadio G3b, eGFR 38 ml/min in peggioramento", {"creatinina", "eGFR"}},
      // The score rules write their value even when an earlier detail reported it.
      {"irc", {{"KDIGO", Score("KDIGO", 38, "G3b")}}, {{"eGFR", "38"}}, {}, {}, {{"eGFR", true}},
       "stadio G3b, eGFR 38 ml/min", {"creatinina", "eGFR"}},
      {"irc", {{"KDIGO", Score("KDIGO", 20, "G4")}}, {}, {}, {}, {}, "stadio G4", {"creatinina"}},
      // Without the score, the bare laboratory value (with a blank before "%").
      {"irc", {}, {{"eGFR", "38"}}, {}, {}, {}, "eGFR 38 ml/min", {"eGFR"}},
      {"scompenso_cardiaco", {}, {{"LVEF", "35"}}, {Series("LVEF", "up")}, {}, {}, "FE 35 % in miglioramento", {"LVEF"}},
      {"bpco", {}, {{"FEV1", "48"}}, {}, {}, {{"FEV1", false}}, "FEV1 48 %", {"FEV1"}},
      {"irc", {}, {{"eGFR", "38"}}, {}, {}, {{"eGFR", true}}, "", {"eGFR"}},
      {"irc", {}, {}, {}, {}, {}, "", {}},
      // Heart failure: the phenotype label replaces the class only for a right or biventricular
      // failure; the NYHA class always follows.
      {"scompenso_cardiaco", {{"LVEF", Score("LVEF", 35, "HFrEF moderato")}, {"NYHA", Score("NYHA", 3, "III")}}, {}, {},
       biv, {}, "Insufficienza cardiaca biventricolare (LVEF 35%), NYHA III", {"LVEF"}},
      {"scompenso_cardiaco", {{"LVEF", Score("LVEF", 42.4, "HFmrEF")}, {"NYHA", Score("NYHA", 2, "Classe II")}}, {}, {},
       lv, {}, "HFmrEF (FE 42%), NYHA Classe II", {"LVEF"}},
      {"scompenso_cardiaco", {{"LVEF", Score("LVEF", 0, "HFrEF")}}, {}, {Series("LVEF", "down")}, {}, {},
       "HFrEF in peggioramento", {"LVEF"}},
      {"scompenso_cardiaco", {{"LVEF", Score("LVEF", 0, "HFrEF")}}, {}, {}, biv, {}, "Insufficienza cardiaca biventricolare",
       {"LVEF"}},
      {"scompenso_cardiaco", {{"NYHA", Score("NYHA", 3, "III")}}, {}, {}, {}, {}, "NYHA III", {}},
      // The other scores.
      {"bpco", {{"GOLD", Score("GOLD", 45, "GOLD 3")}}, {{"FEV1", "45"}}, {Series("FEV1", "down")}, {}, {},
       "GOLD 3, FEV1 45% in peggioramento", {"FEV1"}},
      {"insufficienza_respiratoria_cronica", {{"GOLD", Score("GOLD", 45, "GOLD 3")}}, {}, {}, {}, {}, "GOLD 3", {}},
      {"cirrosi_epatica", {{"MELD", Score("MELD", 18, "18")}}, {}, {}, {}, {}, "MELD 18",
       {"INR", "bilirubina_totale", "creatinina"}},
      {"osteoporosi", {{"T-score", Score("T-score", -3.1, "Osteoporosi")}}, {{"t_score", "-3,1"}}, {}, {}, {},
       "Osteoporosi, T-score -3,1", {"t_score"}},
      // A class without its measured value is not left hanging on an empty label.
      {"osteoporosi", {{"T-score", Score("T-score", -3.1, "Osteoporosi")}}, {}, {}, {}, {}, "Osteoporosi", {"t_score"}},
      {"sclerosi_multipla", {{"EDSS", Score("EDSS", 6.5, "6.5")}}, {}, {}, {}, {}, "EDSS 6.5", {}},
      {"demenza", {{"CDR", Score("CDR", 2, "2.0")}}, {}, {}, {}, {}, "CDR 2.0", {}},
      {"neoplasia_metastatica", {{"ECOG", Score("ECOG", 1, "PS 1")}}, {}, {}, {}, {}, "ECOG PS 1", {}},
      // Diabetes is not in the document: only its glycated haemoglobin, once.
      {"diabete_tipo2", {{"KDIGO", Score("KDIGO", 38, "G3b")}}, {{"HbA1c", "7.8"}}, {Series("HbA1c", "up")}, {}, {},
       "HbA1c 7.8% in peggioramento", {"HbA1c"}},
      {"diabete_tipo1", {}, {{"HbA1c", "7.8"}}, {}, {}, {{"HbA1c", true}}, "", {"HbA1c"}},
      {"ipertensione", {{"KDIGO", Score("KDIGO", 38, "G3b")}}, {{"eGFR", "38"}}, {}, {}, {}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // The call changes this map, so every case works on its own copy of the const input.
    Reported reported = c.before;
    EXPECT_EQ(buildConditionDetail(c.cond, c.scores, c.labs, reported, trendQualifierOf(c.series), c.phenotype), c.want)
        << c.cond;
    std::vector<std::string> marked;
    // An entry that is present but false counts as not reported, as in the FEV1 case. The map
    // iterates in byte order, capitals first, so the expected lists must be written that way: INR,
    // bilirubina_totale, creatinina.
    for (const auto& [lab, on] : reported)
      if (on) marked.push_back(lab);
    EXPECT_EQ(marked, c.reportedAfter) << c.cond;
  }
}

TEST_F(ConditionDetail, SecondCallWithTheSameReportedSetWritesNothing) {
  // Both calls must share this one map: the first writes the eGFR and marks it, and the second
  // finds the mark and returns an empty text. This holds for the bare value; with a KDIGO score
  // the value would be written again.
  Reported reported;
  const Labs labs = {{"eGFR", "38"}};
  EXPECT_EQ(buildConditionDetail("irc", {}, labs, reported, trendQualifierOf({}), std::nullopt), "eGFR 38 ml/min");
  EXPECT_EQ(buildConditionDetail("irc", {}, labs, reported, trendQualifierOf({}), std::nullopt), "");
}

// For a listed laboratory such as albumina "up" is an improvement; for the others, such as
// creatinina, it is a worsening, and "down" turns each meaning round. The phrase begins with a
// blank because it is appended straight to the value, as in "eGFR 38 ml/min in peggioramento". A
// laboratory with no series gets an empty text.
TEST(TrendQualifier, RiseIsGoodOnlyForTheListedLaboratories) {
  struct Case {
    std::vector<LabTimeSeries> series;
    const char* lab;
    const char* want;
  } cases[] = {
      {{Series("creatinina", "up")}, "creatinina", " in peggioramento"},
      {{Series("albumina", "up")}, "albumina", " in miglioramento"},
      {{Series("creatinina", "down")}, "creatinina", " in miglioramento"},
      {{Series("eGFR", "down")}, "eGFR", " in peggioramento"},
      {{Series("DLCO", "up")}, "DLCO", " in miglioramento"},
      // Exact names: a lower-case "egfr" is another laboratory, for which a rise is bad.
      {{Series("egfr", "up")}, "egfr", " in peggioramento"},
      {{Series("eGFR", "stable")}, "eGFR", ""},
      {{Series("eGFR", "single")}, "eGFR", ""},
      {{Series("creatinina", "up")}, "eGFR", ""},
      // The later series of a name decides.
      {{Series("eGFR", "down"), Series("eGFR", "up")}, "eGFR", " in miglioramento"},
  };
  for (const auto& c : cases) EXPECT_EQ(trendQualifierOf(c.series)(c.lab), c.want) << c.lab;
}

TEST(ConditionScoreMapDocument, MalformedDocumentStopsTheStart) {
  // Each pair holds a broken document and the error expected from it, which names the file and,
  // where the JSON itself can be read, the path of the wrong field. The closing lambda asks
  // whether the table is empty, so no entry may survive a failed load.
  testutil::ExpectStartStops("condition_score_map.json",
                             {{"{not json", "condition_score_map.json: "},
                              {R"({"mappings": {"condizione": "irc"}})", "condition_score_map.json: mappings: attesa una lista"},
                              {R"({"mappings": [{"condizione": "irc", "score": 3}]})",
                               "condition_score_map.json: mappings.score: atteso un testo"}},
                             [] { return conditionScoreMap().empty(); });
}

// Two entries for one condition are no error: the second replaces the first, so irc ends with MELD
// and the table has one entry, not two.
TEST(ConditionScoreMapDocument, LaterEntryForACondition) {
  // The table from this document stays in force after the call returns, which is what lets the
  // next checks read it. The extra "_doc" key does not stop the load.
  ASSERT_TRUE(testutil::StartWithDocument("condition_score_map.json", R"({"_doc": "x", "mappings": [
      {"condizione": "irc", "score": "KDIGO"}, {"condizione": "irc", "score": "MELD"}]})")
                  .has_value());
  EXPECT_EQ(conditionScoreMap().size(), 1u);
  EXPECT_EQ(conditionScoreMap().at("irc"), "MELD");
  // Puts the shipped table back; otherwise tests that run later in this process would find only
  // irc, mapped to MELD.
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
