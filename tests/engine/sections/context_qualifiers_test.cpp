/*
 * Checks how details such as a size, a stage or a histotype are copied from a report's text to the
 * condition they describe. Each rule joins condition names to regex patterns, and what a pattern
 * captures is put into its template, with some stages turned into Roman numerals.
 * ExtractContextQualifiersBounded applies the rules of one condition, first to the sentences
 * holding a keyword. The rules live in a table shared by the process, so tests that load their own
 * document depend on the shipped one being loaded again.
 */
#include "engine/sections/context_qualifiers.h"

#include <set>

#include <gtest/gtest.h>

#include "engine/knowledge/conditions.h"
#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"
#include "engine/start_with_document.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using Strings = std::vector<std::string>;

// The start runs once, but the rules are reloaded after every test, because a test may leave its
// own document's rules in the shared table and the next one expects the shipped set.
class ContextQualifiers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override { ASSERT_TRUE(loadContextQualifiers().has_value()); }
};

TEST_F(ContextQualifiers, WhatEachConditionCopiesFromItsContext) {
  // An empty keyword list means the whole text is read. A blank keyword selects no sentence: with
  // "  " and "dispnea", neither finds one, so the search falls back to the whole text and gives
  // NYHA IV.
  struct Case {
    const char* cond;
    const char* text;
    Strings keywords;
    Strings want;
  } cases[] = {
      // The diameter alone is inside the two measures and is dropped.
      {"aneurisma_aortico", "aneurisma dell'aorta addominale di 5.8 x 5.8 cm", {}, {"5.8 x 5.8 cm"}},
      {"aneurisma_cerebrale", "aneurisma di diametro massimo 1,2 cm", {}, {"1,2 cm"}},
      {"scompenso_cardiaco", "NYHA classe 3", {}, {"NYHA III"}},
      {"scompenso_cardiaco", "nyha ii", {}, {"NYHA II"}},
      // Only the sentences of the keyword are read; with none, the leftmost match anywhere.
      {"scompenso_cardiaco", "Pregresso infarto, NYHA IV nel 2019. Scompenso cardiaco NYHA II", {"scompenso"}, {"NYHA II"}},
      {"scompenso_cardiaco", "Pregresso infarto, NYHA IV nel 2019. Scompenso cardiaco NYHA II", {}, {"NYHA IV"}},
      {"scompenso_cardiaco", "Pregresso infarto, NYHA IV nel 2019. Scompenso cardiaco NYHA II", {"  ", "dispnea"}, {"NYHA IV"}},
      // Line feeds end a sentence too.
      {"scompenso_cardiaco", "ECG: NYHA I\nscompenso NYHA III", {"Scompenso "}, {"NYHA III"}},
      // A histotype inside a longer one stays as found; only a later result inside an earlier one goes.
      {"neoplasia_attiva", "massa di 4,5 x 3 cm, adenocarcinoma duttale", {},
       {"4,5 x 3 cm", "carcinoma duttale", "adenocarcinoma duttale"}},
      {"tumore_testicolo", "seminoma classico del testicolo destro", {}, {"seminoma classico"}},
      {"linfoma", "linfoma non-Hodgkin a grandi cellule", {}, {"linfoma non-Hodgkin"}},
      {"valvulopatia", "insufficienza mitralica moderata, stenosi aortica severa", {}, {"moderata", "severa"}},
      {"ictus", "esiti di ictus con emiparesi e afasia, deambulazione autonoma", {}, {"con emiparesi e afasia, deambulazione"}},
      {"bpco", "BPCO GOLD 3", {}, {"GOLD III"}},
      {"sclerosi_multipla", "EDSS: 4,5", {}, {"EDSS 4,5"}},
      // A half stage stays as written: one digit would print a stage lower than the report's.
      {"parkinson", "Hoehn & Yahr: 2,5", {}, {"H&Y 2,5"}},
      {"parkinson", "H&Y 5", {}, {"H&Y 5"}},
      {"parkinson", "stadio H&Y iii", {}, {"H&Y III"}},
      {"frattura_vertebrale", "frattura osteoporotica di D12-L1", {}, {"sede D12-L1"}},
      {"demenza", "MMSE 22/30, CDR 1", {}, {"MMSE 22/30", "CDR 1"}},
      // A grade written as a range is copied as the range, never as its first end. Near misses:
      // a later class after a comma, a year after a dash, a descending pair.
      {"demenza", "demenza di grado moderato-severo, CDR 2-3", {}, {"CDR 2-3"}},
      {"scompenso_cardiaco", "scompenso in classe NYHA II/III", {}, {"NYHA II-III"}},
      {"bpco", "BPCO GOLD 3 - 4 con enfisema", {}, {"GOLD III-IV"}},
      {"parkinson", "Hoehn-Yahr 2-3", {}, {"H&Y II-III"}},
      {"scompenso_cardiaco", "scompenso NYHA II, III in passato", {}, {"NYHA II"}},
      {"demenza", "CDR 1-2024 rivalutata", {}, {"CDR 1"}},
      {"demenza", "CDR 2-1", {}, {"CDR 2"}},
      {"diabete_tipo2", "NYHA III, MMSE 22/30", {}, {}},
      {"scompenso_cardiaco", "", {"scompenso"}, {}},
      {"_disabled_irc_lab", "eGFR 25", {}, {}},
  };
  // Comparing the vectors checks the order of the results as well as their content.
  for (const auto& c : cases)
    EXPECT_EQ(ExtractContextQualifiersBounded(c.cond, c.text, c.keywords), c.want) << c.cond << " / " << c.text;
}

// Ties the rules to the condition catalogue by name, so that renaming a condition on one side only
// is noticed here.
TEST_F(ContextQualifiers, ShippedRulesNameCatalogueConditions) {
  ASSERT_EQ(contextQualifierRules().size(), 15u);
  // A regex that does not compile is only logged and the load still succeeds, so these two counts
  // are what reveals one in the shipped document.
  size_t patterns = 0, compiled = 0;
  std::set<std::string> catalogue;
  for (const auto& r : conditionRules) catalogue.insert(r.Nome);
  // Names no catalogue condition bears: they serve only conditions that carry them.
  const std::set<std::string> outside = {"carcinoma", "tumore_testicolo", "esiti_ictus"};
  for (const auto& r : contextQualifierRules()) {
    patterns += r.Patterns.size();
    for (const auto& p : r.Patterns) compiled += p.compiled != nullptr;
    // A name must be in the catalogue or in the short list above. The "_disabled_" prefix is
    // accepted only on a rule without patterns, so a disabled rule cannot keep working ones.
    for (const auto& n : r.ConditionNames)
      EXPECT_TRUE(catalogue.contains(n) || outside.contains(n) || (r.Patterns.empty() && n.starts_with("_disabled_"))) << n;
  }
  EXPECT_EQ(patterns, 19u);
  EXPECT_EQ(compiled, 19u);
}

// Only one to four are converted from digits, so "5" stays "5" while "v" becomes "V". Blanks are
// trimmed only when the value is recognised: " ii " gives "II", but " 5 " comes back unchanged.
TEST_F(ContextQualifiers, RomanStagesAndContainment) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"1", "I"}, {" ii ", "II"}, {"III", "III"}, {"4", "IV"}, {"iv", "IV"},
      {"v", "V"}, {"5", "5"}, {"2,5", "2,5"}, {" 5 ", " 5 "}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeRomanDigit(c.in), c.want) << "'" << c.in << "'";
  // The first argument is looked for inside the listed texts, not the other way round. The
  // comparison respects case, and an empty list contains nothing.
  EXPECT_TRUE(isSubstringOfAny("5.8 cm", {"NYHA II", "5.8 x 5.8 cm"}));
  EXPECT_FALSE(isSubstringOfAny("nyha ii", {"NYHA II"}));
  EXPECT_FALSE(isSubstringOfAny("x", {}));
}

TEST_F(ContextQualifiers, BadPatternIsLoggedAndOnlyItIsOff) {
  // The capture must exist before the load, since the warning is written while the patterns are
  // compiled.
  testutil::LogLines log;
  // The raw string needs the js delimiter because the second regex contains a bracket followed by
  // a quote, which would end a plain raw string early. The first regex lacks its closing bracket
  // on purpose.
  auto r = testutil::WithDocument("context_qualifiers.json", R"js({"rules": [
      {"condition_names": ["bpco", "asma"], "patterns": [
        {"regex": "(?i)gold\\s*([1-4]", "template": "GOLD %s"},
        {"regex": "(?i)fev1\\s*(\\d+%)", "template": "FEV1 %s"}]}]})js",
                                   loadContextQualifiers);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(log.Any("WARN: context_qualifiers pattern invalido per [bpco asma]: missing )")) << log.Lines().size();
  // Both patterns would match this text, but only the second compiled: it captures "45%" and its
  // template makes "FEV1 45%". GOLD 3 is missing from the result although its rule is the same.
  EXPECT_EQ(ExtractContextQualifiersBounded("bpco", "GOLD 3, FEV1 45%", {}), Strings{"FEV1 45%"});
}

// Unlike the score table, a broken qualifier document does not stop the start: it is logged, the
// table is left empty, and a text that would normally give NYHA III gives nothing.
TEST_F(ContextQualifiers, MalformedDocumentIsLoggedAndYieldsNothing) {
  testutil::LogLines log;
  ASSERT_TRUE(testutil::StartWithDocument("context_qualifiers.json", R"({"rules": [)").has_value());
  EXPECT_TRUE(log.Any("WARN: context_qualifiers.json: "));
  EXPECT_TRUE(contextQualifierRules().empty());
  EXPECT_TRUE(ExtractContextQualifiersBounded("scompenso_cardiaco", "NYHA III", {}).empty());
  // A complete start, because the one above ran with the broken document; the fixture's own reload
  // covers only the qualifier rules.
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
