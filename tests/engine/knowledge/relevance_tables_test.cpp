#include "engine/knowledge/relevance_tables.h"

#include <gtest/gtest.h>

#include <map>

#include "common/jsondoc.h"
#include "engine/knowledge/compose_config.h"
#include "engine/knowledge/conditions.h"
#include "engine/log_capture.h"
#include "engine/with_document.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class RelevanceTablesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override {
    for (auto load : {loadSelectionRates, loadSubsumptionRules, loadDiagnosisSynonyms, loadInpsRelevance,
                      loadClinicalMutex})
      ASSERT_TRUE(load({}).has_value());
  }
};

TEST_F(RelevanceTablesTest, Relevance) {
  struct Case {
    const char* name;
    std::set<std::string> present;
    bool relevant, byCorrelation;
  } cases[] = {
      {"ipertensione", {"diabete_tipo2"}, true, true},
      {"ipertensione", {}, false, false},
      {"ipertensione", {"ipertensione", "cervicalgia"}, false, false},
      {"cervicalgia", {"diabete_tipo2"}, false, false},
      {"neoplasia_attiva", {}, true, false},
      {"nome_in_nessuna_lista", {}, true, false},
      {"Neoplasia_attiva", {}, true, false},  // names are compared as written: in no list
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCondizioneRilevante(c.name, c.present), c.relevant) << c.name;
    EXPECT_EQ(IsRelevantByCorrelation(c.name, c.present), c.byCorrelation) << c.name;
  }

  // A later entry for the same condition replaces the earlier one.
  ASSERT_TRUE(testutil::WithDocument("inps_relevance.json", R"({"relevant_if_corelated": [
      {"condition": "anemia", "requires_any": ["irc"]},
      {"condition": "anemia", "requires_any": ["mieloma"], "_section": "ematologico"}]})", loadInpsRelevance)
                  .has_value());
  EXPECT_FALSE(IsCondizioneRilevante("anemia", {"irc"}));
  EXPECT_TRUE(IsCondizioneRilevante("anemia", {"mieloma"}));

  // Without the table every condition is relevant and none by correlation.
  for (const char* bad : {"{\"always_relevant\": [", R"({"always_irrelevant": "cervicalgia"})",
                          R"({"relevant_if_corelated": [{"condition": 3}]})"}) {
    EXPECT_FALSE(testutil::WithDocument("inps_relevance.json", bad, loadInpsRelevance).has_value()) << bad;
    EXPECT_EQ(inpsRelevance(), nullptr);
    EXPECT_TRUE(IsCondizioneRilevante("cervicalgia", {}));
    EXPECT_FALSE(IsRelevantByCorrelation("ipertensione", {"diabete_tipo2"}));
  }
}

TEST_F(RelevanceTablesTest, SelectionRatesAndExclusions) {
  for (auto [code, rate] : {std::pair{"V43.65", 0.14}, {"v43.65", 0.14}, {"250.00", 0.9}, {"174.9", 0.38}, {"401.9", 0.5}, {"", 0.5}})
    EXPECT_DOUBLE_EQ(GetSelectionRate(code), rate) << code;

  auto ex = GetMutexExclusions();
  ASSERT_EQ(ex.size(), 9u);
  EXPECT_EQ(ex.front().Winner, "diabete_tipo2");
  EXPECT_EQ(ex.front().Loser, "diabete_tipo1");
  EXPECT_EQ(ex.back().Winner, "schizofrenia");

  for (const char* bad : {"[", R"({"rates": {"185": "alta"}})", "[1, 2]"}) {
    EXPECT_FALSE(testutil::WithDocument("selection_rates.json", bad, loadSelectionRates).has_value()) << bad;
    EXPECT_DOUBLE_EQ(GetSelectionRate("V43.65"), 0.5);
  }
  for (const char* bad : {"{\"mutex_exclusions\": ", R"({"mutex_exclusions": {"rules": {"winner": "a"}}})",
                          R"({"chronic_conditions": {"names": [1]}})"}) {
    EXPECT_FALSE(testutil::WithDocument("clinical_mutex.json", bad, loadClinicalMutex).has_value()) << bad;
    EXPECT_EQ(clinicalMutex(), nullptr);
    EXPECT_TRUE(GetMutexExclusions().empty());
  }
}

TEST_F(RelevanceTablesTest, ElementsThatDoNotDecodeAreSkipped) {
  ASSERT_TRUE(testutil::WithDocument("subsumption_rules.json", R"js([
      {"comment": "=== gruppo ==="},
      {"_doc": "solo commento"},
      {"type": "severity_modifier", "downgrade_when": ["compensata"]},
      {"parent": "a", "child": "b", "type": "causal", "correlates": "c"},
      {"parent": "a", "child": "b", "type": ""},
      "semantic",
      {"parent": "irc", "child": "dialisi", "type": "causal_chain", "link_template": "(per {parent_label})"}])js",
                   loadSubsumptionRules)
                  .has_value());
  const auto& rules = subsumptionRules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].Type, "severity_modifier");
  EXPECT_EQ(rules[0].Parent, "");
  EXPECT_EQ(rules[0].DowngradeWhen, std::vector<std::string>{"compensata"});
  EXPECT_EQ(rules[1].LinkTemplate, "(per {parent_label})");

  ASSERT_TRUE(testutil::WithDocument("diagnosis_synonyms.json",
                   R"([["x", ""], ["sordita", "ipoacusia"], {"_group": "Udito"}, ["solo"], [1, "a"],
                       ["cecita", "amaurosi", "extra"], "y"])",
                   loadDiagnosisSynonyms)
                  .has_value());
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(diagnosisSynonymPairs(), (Pairs{{"sordita", "ipoacusia"}, {"cecita", "amaurosi"}}));

  // Not an array: the core documents fail.
  EXPECT_FALSE(testutil::WithDocument("subsumption_rules.json", R"({"rules": []})", loadSubsumptionRules).has_value());
  EXPECT_FALSE(testutil::WithDocument("diagnosis_synonyms.json", "[[", loadDiagnosisSynonyms).has_value());
}

// What the start does with each of the six documents broken.
TEST_F(RelevanceTablesTest, StartUpMessages) {
  const std::string broken = "[{";
  const std::string perr = jsondoc::Parse(broken).error().message;
  struct Case {
    const char* doc;
    std::string content;
    std::string stop;  // "" when the start completes
    std::string log;
  } cases[] = {
      {"selection_rates.json", broken, "", "WARN: selection_rates.json: " + perr},
      {"subsumption_rules.json", "{}", "subsumption_rules.json: atteso un array JSON", ""},
      {"diagnosis_synonyms.json", broken, "diagnosis_synonyms.json: " + perr, ""},
      {"compose_config.json", broken, "", "WARN: compose_config.json: " + perr},
      {"compose_config.json", R"({"anamnesis_classification": {"recency_months_active": 1.5}})",
       "compose_config.json anamnesis_classification: recency_months_active: atteso un intero", ""},
      {"inps_relevance.json", broken, "", "WARN: inps_relevance.json: " + perr},
      {"clinical_mutex.json", broken, "", "WARN: clinical_mutex.json: " + perr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    testutil::LogLines logs;
    Status s = testutil::WithDocument(c.doc, c.content, startup::Run);
    if (c.stop.empty()) {
      EXPECT_TRUE(s.has_value()) << s.error().message;
      EXPECT_EQ(logs.Count(c.log), 1);
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().message, c.stop);
    }
  }
  ASSERT_TRUE(startup::Run().has_value());
}

// The compiled documents name catalogue conditions; the transcribed ones keep their sizes.
TEST_F(RelevanceTablesTest, ShippedDocuments) {
  auto inCatalogue = [](const std::string& name) { return conditionCodes.contains(name); };
  const auto& rules = subsumptionRules();
  std::map<std::string, int> byType;
  for (const auto& r : rules) {
    ++byType[r.Type];
    for (const std::string* n : {&r.Parent, &r.Child})
      EXPECT_TRUE(n->empty() || inCatalogue(*n)) << *n;
    for (const auto& n : r.Correlates) EXPECT_TRUE(inCatalogue(n)) << n;
    EXPECT_TRUE(r.Type != "causal_chain" || r.LinkTemplate.find("{parent_label}") != std::string::npos) << r.Child;
    EXPECT_TRUE(r.Type != "severity_modifier" || !r.DowngradeWhen.empty()) << r.Parent;
  }
  EXPECT_EQ(byType, (std::map<std::string, int>{
                        {"semantic", 83}, {"causal", 14}, {"causal_chain", 18}, {"phenotype", 3}, {"severity_modifier", 4}}));
  auto raw = jsondoc::Load("subsumption_rules.json");
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->size(), 135u);

  EXPECT_EQ(diagnosisSynonymPairs().size(), 123u);
  auto syn = jsondoc::Load("diagnosis_synonyms.json");
  ASSERT_TRUE(syn.has_value());
  int groups = 0;
  for (const auto& e : *syn) groups += e.is_object();
  EXPECT_EQ(groups, 21);

  const inpsRelevanceConfig* rel = inpsRelevance();
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(rel->AlwaysRelevant.size(), 80u);
  EXPECT_EQ(rel->AlwaysIrrelevant.size(), 13u);
  EXPECT_EQ(rel->RelevantIfCorelated.size(), 22u);
  const clinicalMutexConfig* mutex = clinicalMutex();
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(mutex->ChronicConditions.size(), 49u);
  ASSERT_EQ(mutex->RelabelIfPresent.size(), 7u);
  EXPECT_EQ(mutex->RelabelIfPresent[2]["replacement_name"], "pregresso_ima");
  EXPECT_EQ(mutex->RelabelIfPresent[5]["targets"].size(), 6u);
  for (const auto& n : mutex->ChronicConditions) EXPECT_TRUE(inCatalogue(n)) << n;
}

}  // namespace
}  // namespace breluna::engine
