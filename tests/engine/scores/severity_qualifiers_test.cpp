#include "engine/scores/severity_qualifiers.h"

#include <gtest/gtest.h>

#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"
#include "engine/start_with_document.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using Strings = std::vector<std::string>;

class SeverityQualifiers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override { ASSERT_TRUE(loadSeverityQualifiers().has_value()); }
};

TEST_F(SeverityQualifiers, TheWordTheSpecialistWrote) {
  ASSERT_EQ(severityRules().size(), 2u);
  EXPECT_EQ(severityRules()[1].names.size(), 51u);
  struct Case {
    const char* cond;
    const char* text;
    Strings terms;
    const char* want;
  } cases[] = {
      {"diabete_tipo2", "paziente con grave insufficienza respiratoria", {}, "grave"},
      {"diabete_tipo2", "riferisce con lieve deficit", {}, "lieve"},
      {"gastrite", "con Grave deficit", {}, "grave"},  // capitals come out lower-cased
      // The second rule only for its conditions, and without the mild grades.
      {"osteoporosi", "osteoporosi severa", {}, "severa"},
      {"diabete_tipo2", "diabete severo", {}, ""},
      {"osteoporosi", "osteoporosi lieve", {}, ""},
      {"ipoacusia", "ipoacusia neurosensoriale ingravescente", {}, "ingravescente"},
      // The "con" rule is tried on the whole scope before the second, whatever comes first.
      {"osteoporosi", "osteoporosi grave. Riferita con marcata astenia", {}, "marcata"},
      // Only the sentences naming a keyword; the whole text when none does.
      {"osteoporosi", "Artrosi con grave limitazione. Osteoporosi severa", {"osteoporosi"}, "severa"},
      {"osteoporosi", "Artrosi con grave limitazione. Osteoporosi severa", {"femore"}, "grave"},
      {"osteoporosi", "Artrosi con grave limitazione.\nOsteoporosi", {"osteoporosi"}, ""},
      {"osteoporosi", "", {"osteoporosi"}, ""},
      // The grade is the one written: «molto grave» keeps its «molto»; a «molto» that a comma parts
      // from the grade belongs to another clause and adds nothing.
      {"asma", "asma bronchiale di grado molto grave", {}, "molto grave"},
      {"ipoacusia", "ipoacusia estremamente  severa bilaterale", {}, "estremamente severa"},
      {"asma", "asma, con molto grave limitazione", {}, "molto grave"},
      {"asma", "asma non molto, grave", {}, "grave"},
      {"asma", "asma grave", {}, "grave"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractSeverityVerbatimBounded(c.cond, c.text, c.terms), c.want) << c.cond << " / " << c.text;
}

TEST_F(SeverityQualifiers, KeywordScope) {
  const std::string text = "Pregresso IMA. Scompenso cardiaco;  FE 35%\n\nscompenso in compenso! Altro";
  EXPECT_EQ(KeywordScope(text, {" SCOMPENSO "}),
            (std::vector<std::string_view>{"Scompenso cardiaco", "scompenso in compenso"}));
  EXPECT_EQ(KeywordScope(text, {}), std::vector<std::string_view>{text});
  EXPECT_EQ(KeywordScope(text, {"", "ictus"}), std::vector<std::string_view>{text});
  EXPECT_EQ(KeywordScope("3.5 mg", {"mg"}), std::vector<std::string_view>{"3.5 mg"});  // no blank after the point
  // A term is a word of its sentence, not letters inside another word: the acronym of a transient
  // ischaemic attack is not in «malattia», «encefalopatia» or «quetiapina», and a stem still
  // reaches its endings.
  const std::string brain =
      "Pregresso TIA (2020). Malattia di Alzheimer con marcata atrofia; leucoencefalopatia. Quetiapina 25 mg.";
  EXPECT_EQ(KeywordScope(brain, {"tia"}), std::vector<std::string_view>{"Pregresso TIA (2020)"});
  EXPECT_EQ(KeywordScope(brain, {"leucoencefalopati"}), std::vector<std::string_view>{"leucoencefalopatia"});
}

TEST_F(SeverityQualifiers, RulesByPriorityAndTheirFormat) {
  testutil::LogLines log;
  auto r = testutil::WithDocument("severity_qualifiers.json", R"js({"rules": [
      {"applies_to": ["artrosi"], "patterns": ["(grave)"], "capture_group": 1,
       "suffix_format": "di grado {term}", "priority": 20},
      {"applies_to": ["artrosi"], "patterns": ["(sever[ao]", "\\bcon\\s+(sever[ao])"], "capture_group": 7,
       "suffix_format": "{term}", "priority": 10}]})js",
                                   loadSeverityQualifiers);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(log.Any("[severity_qualifiers] regex compile error \"(sever[ao]\": missing )"));
  ASSERT_EQ(severityRules().size(), 2u);
  EXPECT_EQ(severityRules()[0].Priority, 10);
  // A group beyond the pattern's gives the whole match.
  EXPECT_EQ(ExtractSeverityVerbatimBounded("artrosi", "grave, con severa rigidità", {}), "con severa");
  EXPECT_EQ(ExtractSeverityVerbatimBounded("artrosi", "artrosi grave", {}), "di grado grave");
}

TEST_F(SeverityQualifiers, MalformedDocumentStopsTheStart) {
  testutil::ExpectStartStops("severity_qualifiers.json",
                             {{R"({"rules": [)", "severity_qualifiers.json: "},
                              {R"({"rules": [{"patterns": "grave"}]})", "severity_qualifiers.json: "}},
                             [] { return severityRules().empty(); });
}

}  // namespace
}  // namespace breluna::engine
