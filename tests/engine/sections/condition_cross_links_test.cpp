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

// An operation in the history is told beside a tumour only when it removed the tumour's organ:
// the label names the organ in its own words (an adjective, a histotype, the organ's metastases),
// and a word another organ's tumour shares with it («duttale» of the pancreas) does not make a
// mastectomy the pancreas's operation.
TEST_F(CrossLinks, AnOperationBelongsToTheTumourOfItsOrgan) {
  struct Case {
    const char* procedure;
    const char* label;
    bool another;
  } cases[] = {
      {"tiroidectomia totale", "Carcinoma papillare della tiroide, variante follicolare", false},
      {"tiroidectomia totale", "Tumore maligno del rene sinistro", true},
      {"nefrectomia radicale", "Carcinoma renale a cellule chiare", false},
      {"emicolectomia destra", "Adenocarcinoma del retto medio-basso", false},
      {"emicolectomia destra", "Adenocarcinoma prostatico acinare", true},
      // A liver resection treats the liver metastases of a bowel cancer.
      {"epatectomia", "Metastasi epatiche da adenocarcinoma del sigma", false},
      {"isterectomia", "Carcinoma squamoso della cervice uterina", false},
      {"isterectomia", "Adenocarcinoma endometrioide", false},
      {"mastectomia", "Carcinoma duttale infiltrante della mammella sinistra", false},
      // Near miss: the same histotype word in the pancreas's tumour.
      {"mastectomia", "Adenocarcinoma duttale del pancreas", true},
      // A label of no organ an operation removes, or an operation that removes none of them:
      // nothing to tell apart.
      {"isterectomia", "Carcinoma uroteliale della vescica", false},
      {"colecistectomia", "Carcinoma mammario in remissione", false},
  };
  for (const auto& c : cases) EXPECT_EQ(OperationOfAnotherOrgan(c.procedure, c.label), c.another) << c.procedure << " / " << c.label;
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
