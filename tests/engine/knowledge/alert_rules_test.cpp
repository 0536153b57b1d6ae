/*
 * Checks the knowledge tables the engine reads from JSON documents: alert rules, hedging rules,
 * diagnosis exclusions, score definitions and Italian drug names. Tests of the shipped data read
 * the tables that the start-up has filled; the others pass a replacement document through
 * WithDocument, either to a single loader or to the whole start-up, and look at what the tables
 * hold afterwards. The tables are shared by the whole process, so a full start-up runs again after
 * each test. Many sizes are exact, so adding a row to a shipped document means changing the number
 * here too.
 */
#include "engine/knowledge/alert_rules.h"

#include <gtest/gtest.h>

#include <map>

#include "common/jsondoc.h"
#include "engine/knowledge/diagnosis_exclusions.h"
#include "engine/knowledge/farmaci_italiani.h"
#include "engine/knowledge/hedging_rules.h"
#include "engine/knowledge/score_definitions.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

class RuleDocuments : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, which would otherwise find no tables; later
  // tests rely on the reload in TearDown.
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  // Some tests end with a table emptied or filled from a three-row document; without this reload
  // the next test would read that instead of the shipped data.
  void TearDown() override { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(RuleDocuments, AlertRulesAsShipped) {
  const alertRulesConfig* r = alertRules();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->CriticalThresholds.size(), 11u);
  EXPECT_EQ(r->ScoreAlerts.size(), 19u);
  EXPECT_EQ(r->TrendRules.size(), 5u);
  EXPECT_EQ(r->InteractionRules.size(), 6u);
  EXPECT_EQ(r->LifestyleInteractions.size(), 5u);

  // An absent bound reads 0 (no bound on that side); a row without level reads "warning".
  const auto& creat = r->CriticalThresholds[2];
  EXPECT_EQ(creat.Lab, "creatinina");
  EXPECT_EQ(creat.Min, 0);
  EXPECT_EQ(creat.Max, 5.0);
  EXPECT_TRUE(creat.MsgLow.empty());
  EXPECT_EQ(r->InteractionRules[0].Level, "");
  // The loader keeps a missing level as an empty string and levelOrWarning supplies the default
  // when asked: row 0 reads "" but resolves to "warning", while row 3 keeps its written "error".
  EXPECT_EQ(levelOrWarning(r->InteractionRules[0].Level), "warning");
  EXPECT_EQ(levelOrWarning(r->InteractionRules[3].Level), "error");
  EXPECT_EQ(r->TrendRules[0].MaxMonths, 0);
  EXPECT_EQ(r->ScoreAlerts.back().EscalateThreshold, 9);
  EXPECT_EQ(r->ScoreAlerts.back().EscalateLevel, "error");
  // One of the two actions may be missing, as a threshold can be bounded on one side only, but a
  // row without both would raise an alert with nothing to do.
  for (const auto& t : r->CriticalThresholds) EXPECT_FALSE(t.ActLow.empty() && t.ActHigh.empty()) << t.Lab;
  for (const auto& s : r->ScoreAlerts) EXPECT_FALSE(s.Action.empty()) << s.Score;

  // Every score rule addresses a name under which the score map stores a score.
  const std::set<std::string> stored = {"MELD", "KDIGO", "NYHA", "Child-Pugh", "GOLD", "CHA2DS2-VASc", "Charlson",
                                        "ECOG", "MMSE", "EDSS", "FIB-4", "CIRS", "MNA-SF", "Barthel", "Tinetti",
                                        "GDS-15", "IADL", "Braden"};
  std::set<std::string> storedNorm;
  for (const auto& s : stored) storedNorm.insert(normalizeScoreName(s));
  // Both names pass through normalizeScoreName before they are compared, so a rule may spell its
  // score differently from the map as long as both reduce to the same form.
  for (const auto& s : r->ScoreAlerts) EXPECT_TRUE(storedNorm.contains(normalizeScoreName(s.Score))) << s.Score;
}

TEST_F(RuleDocuments, AlertRulesRefuseMistypedRows) {
  ASSERT_TRUE(testutil::WithDocument("alert_rules.json", R"({"_comment": "x",
      "critical_thresholds": [{"lab": "potassio", "max": 6}], "score_alerts": [{"score": "ecog", "operator": ">="}]})",
                                      loadAlertRules)
                  .has_value());
  // The row gives only a maximum, so its minimum is 0; the sections the document leaves out give
  // empty lists rather than an error.
  EXPECT_EQ(alertRules()->CriticalThresholds[0].Min, 0);
  EXPECT_TRUE(alertRules()->TrendRules.empty());

  struct Case {
    const char* doc;
    const char* error;
  } cases[] = {
      {"{", ""},
      {R"({"critical_thresholds": {"lab": "potassio"}})", "critical_thresholds: attesa una lista"},
      {R"({"critical_thresholds": [{"lab": "potassio", "min": "2.5"}]})", "critical_thresholds.min: atteso un numero"},
      {R"({"lifestyle_interactions": [{"conditions": "bpco"}]})", "lifestyle_interactions: conditions: attesa una lista"},
  };
  // The first case follows a successful load, so the null pointer shows that a failed load
  // discards the earlier table instead of leaving old rules in force.
  for (const auto& c : cases) {
    auto res = testutil::WithDocument("alert_rules.json", c.doc, loadAlertRules);
    ASSERT_FALSE(res.has_value()) << c.doc;
    EXPECT_NE(res.error().error.message.find(c.error), std::string::npos) << res.error().error.message;
    EXPECT_EQ(alertRules(), nullptr);
  }
}

// The core documents of these steps stop the start with their message; the optional one warns.
TEST_F(RuleDocuments, MalformedDocumentsAtStart) {
  for (const char* name : {"hedging_rules.json", "diagnosis_exclusions.json", "alert_rules.json", "score_definitions.json"}) {
    // One document is replaced by truncated JSON and the whole start-up runs; the message must
    // begin with the document's name, so that the operator knows which one to open.
    auto s = testutil::WithDocument(name, "{\"rotto\": ", [](const jsondoc::Source& docs) { return startup::Run(docs); });
    ASSERT_FALSE(s.has_value()) << name;
    EXPECT_TRUE(s.error().message.starts_with(std::string(name) + ": ")) << s.error().message;
  }
  // A document of the right syntax but the wrong shape is refused as well.
  auto s = testutil::WithDocument("hedging_rules.json", "{}", [](const jsondoc::Source& docs) { return startup::Run(docs); });
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "hedging_rules.json: attesa una lista JSON");

  testutil::LogLines log;
  for (const char* name : {"farmaci_italiani.json", "score_conversions.json", "diagnosis_qualifiers.json",
                           "molecular_markers.json", "implicit_coverage.json"}) {
    // Here the start-up must succeed despite the broken document, and the warning in the captured
    // log is the only sign of it.
    EXPECT_TRUE(testutil::WithDocument(name, "[", [](const jsondoc::Source& docs) { return startup::Run(docs); }).has_value()) << name;
    EXPECT_TRUE(log.Any(std::string("WARN: ") + name + ": ")) << name;
    if (std::string_view(name) == "farmaci_italiani.json") {
      // The shipped list knows "metformina", so a false here means the table is empty after the
      // failure and not left over from the previous start.
      EXPECT_FALSE(IsFarmacoItaliano("metformina"));
    }
  }
}

TEST_F(RuleDocuments, UnconsultedTablesAsShipped) {
  const auto& h = hedgingRules();
  ASSERT_EQ(h.size(), 10u);  // the three commentary elements are dropped
  // Rows are addressed by index, so these lines also pin the order of the hedging rules that
  // remain once the commentary is dropped.
  EXPECT_EQ(h[0].Trigger, "solo_anamnesi");
  EXPECT_EQ(h[0].Prefix, "in anamnesi");
  EXPECT_EQ(h[5].ThresholdMonths, 24);
  EXPECT_EQ(h[8].MinGravity, 5);
  EXPECT_EQ(h[8].MaxGravity, 7);
  EXPECT_EQ(h[9].Suffix, "condizione cronica stabilizzata in terapia");

  const auto& defs = scoreDefinitions();
  EXPECT_EQ(defs.size(), 7u);
  for (const char* name : {"cha2ds2vasc", "hasbled", "charlson", "fib4", "apri", "news2", "wells_dvt"}) {
    ASSERT_TRUE(defs.contains(name)) << name;
    EXPECT_FALSE(defs.at(name).Staging.empty()) << name;
  }
  // The items add up to the published maxima; the two age bands exclude each other, so only
  // the higher one counts.
  for (const char* name : {"cha2ds2vasc", "hasbled"}) {
    int sum = 0;
    // The band from 65 to 74 adds 0 and the other components add their weight; counting both bands
    // would push the sum above MaxScore.
    for (const auto& c : defs.at(name).Components) sum += (c.AgeMin == 65 && c.AgeMax == 74) ? 0 : c.Weight;
    EXPECT_EQ(sum, defs.at(name).MaxScore) << name;
  }
  EXPECT_EQ(defs.at("fib4").RequiredLabs, (std::vector<std::string>{"AST", "ALT", "piastrine"}));

  const diagExclusionConfig* x = diagExclusions();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->ContainsExclude.size(), 58u);
  EXPECT_EQ(x->PrefixExclude.size(), 52u);
  EXPECT_EQ(x->ContainsDosage.size(), 3u);
  EXPECT_EQ(x->DosageContext.size(), 5u);
  EXPECT_EQ(x->ContainsLabUnits.size(), 6u);
  EXPECT_EQ(x->LabUnitExceptions.size(), 2u);
  EXPECT_EQ(x->NarrativePrefixPairs.size(), 3u);
  EXPECT_EQ(x->LongNarrativeKeywords.MinLength, 80);
  EXPECT_EQ(x->LongNarrativeKeywords.Keywords,
            (std::vector<std::string>{"per cui", "in data", "eseguiva", "accesso in ps"}));
  EXPECT_EQ(x->AssenteExclude.Keyword, "assente");
  EXPECT_EQ(x->AssenteExclude.Exceptions, std::vector<std::string>{"riflesso"});

  // Capitals and outer blanks do not prevent a match, and a combination written with a slash is
  // recognised as a whole.
  for (const char* name : {" Metformina ", "cardioaspirin", "levodopa/carbidopa"}) EXPECT_TRUE(IsFarmacoItaliano(name)) << name;
  EXPECT_FALSE(IsFarmacoItaliano("ecocardiogramma"));
  EXPECT_FALSE(IsFarmacoItaliano(""));
}

TEST_F(RuleDocuments, ScoreDefinitionMembersDecodeAlone) {
  ASSERT_TRUE(testutil::WithDocument("score_definitions.json", R"({"_doc": "x",
      "buono": {"nome_display": "Buono", "components": [{"id": "a", "weight": 2}]},
      "rotto": {"components": [{"weight": "due"}]}, "lista": [1]})", loadScoreDefinitions)
                  .has_value());
  // Of the four members only "buono" survives: "_doc" is commentary, "rotto" has a weight given as
  // text and "lista" is not an object. A bad member is dropped alone and the load still succeeds.
  ASSERT_EQ(scoreDefinitions().size(), 1u);
  EXPECT_EQ(scoreDefinitions().at("buono").Components[0].Weight, 2);
}

}  // namespace
}  // namespace breluna::engine
