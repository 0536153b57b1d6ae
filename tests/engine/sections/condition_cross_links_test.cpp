#include "engine/sections/condition_cross_links.h"

#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"
#include "engine/start_with_document.h"

namespace breluna::engine {
namespace {

using Names = std::set<std::string, std::less<>>;

class CrossLinks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(CrossLinks, ShippedDocumentLinksElevenAndFifteenConditions) {
  EXPECT_EQ(procedureLinks().size(), 11u);
  EXPECT_EQ(therapyLinks().size(), 15u);
  EXPECT_EQ(linkedProcedures("irc"),
            (std::vector<std::string>{"dialisi", "dialisi_peritoneale", "fistola_arterovenosa", "trapianto_renale"}));
  EXPECT_EQ(linkedTherapies("scompenso_cardiaco"),
            (std::vector<std::string>{"ace_inibitori", "beta_bloccanti", "diuretici"}));
  EXPECT_TRUE(linkedProcedures("ipertensione").empty());
}

TEST_F(CrossLinks, InlinePhraseOfOneCondition) {
  struct Case {
    const char* cond;
    Names procedures, therapies;
    const char* want;
  } cases[] = {
      {"irc", {"dialisi"}, {"epoietina"}, "dialisi, in terapia epoietina"},
      // Procedures first, in table order whatever the sets hold; blanks for underscores.
      {"irc", {"trapianto_renale", "fistola_arterovenosa"}, {"eritropoietina", "epoietina"},
       "fistola arterovenosa, trapianto renale, in terapia epoietina, in terapia eritropoietina"},
      // Feminine agreement after "in terapia": "-o" turns, "-e" and "-i" stay.
      {"epilessia", {}, {"antiepilettico"}, "in terapia antiepilettica"},
      {"demenza", {}, {"anticolinesterasico"}, "in terapia anticolinesterasica"},
      {"fibrillazione_atriale", {}, {"anticoagulante"}, "in terapia anticoagulante"},
      {"scompenso_cardiaco", {"icd"}, {"beta_bloccanti"}, "icd, in terapia beta bloccanti"},
      // A condition in neither table, or whose linked items are all absent, gives nothing.
      {"ipertensione", {"dialisi"}, {"anticoagulante"}, ""},
      {"irc", {"pacemaker"}, {"insulina"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cond);
    EXPECT_EQ(BuildCondInlineCorrelation(c.cond, c.procedures, c.therapies), c.want);
  }
}

TEST_F(CrossLinks, FeminineAgreement) {
  struct Case {
    const char* in;
    const char* want;
  } words[] = {{"antiepilettico", "antiepilettica"},
               {"do", "do"},  // two letters: not a masculine ending
               {"diuretici", "diuretici"}, {"anticoagulante", "anticoagulante"}, {"", ""}};
  for (const auto& w : words) EXPECT_EQ(lastVowelToFeminine(w.in), w.want) << w.in;
  Case texts[] = {{"  farmaco antiepilettico ", "farmaco antiepilettica"},
                  {" beta bloccanti ", "beta bloccanti"},
                  {"   ", ""}};
  for (const auto& t : texts) EXPECT_EQ(concordWithFeminine(t.in), t.want) << t.in;
}

TEST_F(CrossLinks, MalformedDocumentStopsTheStart) {
  testutil::ExpectStartStops("condition_cross_links.json",
                             {{"{not json", "condition_cross_links.json: "},
                              {R"({"procedure_links": {"irc": "dialisi"}})",
                               "condition_cross_links.json: procedure_links.irc: attesa una lista"},
                              {R"({"therapy_links": [1]})", "condition_cross_links.json: therapy_links: atteso un oggetto"}},
                             [] { return procedureLinks().empty() && therapyLinks().empty(); });
}

}  // namespace
}  // namespace breluna::engine
