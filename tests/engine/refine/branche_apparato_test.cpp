#include "engine/refine/branche_apparato.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pipeline/startup_steps.h"
#include "engine/start_with_document.h"

namespace breluna::engine {
namespace {

class SpecialitaApparatoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

std::vector<ProfiloCondizione> Branches(const std::vector<std::string>& branches) {
  std::vector<ProfiloCondizione> out;
  for (const auto& b : branches) out.push_back({.Specialita = b});
  return out;
}

TEST_F(SpecialitaApparatoTest, ShippedDocumentHoldsNineteenGroupsAndTwentyThreeBranches) {
  EXPECT_EQ(specialitaApparato().Order.size(), 19u);
  EXPECT_EQ(specialitaApparato().Order.front(), "Oncologiche");
  EXPECT_EQ(specialitaApparato().Order.back(), "Altre");
  EXPECT_EQ(specialitaApparato().Mapping.size(), 23u);
}

TEST_F(SpecialitaApparatoTest, GroupOfABranch) {
  struct Case {
    std::string branch, want;
  };
  const Case cases[] = {
      {"cardiologia", "Cardiovascolari"}, {"Cardiologia", "Cardiovascolari"}, {" cardiologia", "Altre"},
      {"chirurgia_vascolare", "Cardiovascolari"}, {"ortopedia", "Osteo-articolari"}, {"medicina_interna", "Altre"},
      {"geriatria", "Altre"}, {"infettivologia", "Altre"}, {"angiologia", "Altre"}, {"allergologia", "Altre"},
      {"neurochirurgia", "Altre"}, {"neuropsichiatria", "Altre"}, {"", "Altre"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApparatoFor(c.branch), c.want) << "'" << c.branch << "'";
}

TEST_F(SpecialitaApparatoTest, ReorderKeepsEveryTextAndGroupsThemInDocumentOrder) {
  struct Case {
    std::vector<std::string> branches, texts, want;
  };
  const Case cases[] = {
      {{"ortopedia", "oncologia", "cardiologia"}, {"artrosi", "carcinoma", "scompenso"}, {"carcinoma", "scompenso", "artrosi"}},
      // Two texts of one group keep their input order, whatever stands between them.
      {{"cardiologia", "neurologia", "chirurgia_vascolare"}, {"fa", "ictus", "aneurisma"}, {"ictus", "fa", "aneurisma"}},
      // More conditions than texts, or nothing at all: unchanged.
      {{"ortopedia", "oncologia", "cardiologia"}, {"artrosi", "carcinoma"}, {"artrosi", "carcinoma"}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReorderDiagnosiByApparato(Branches(c.branches), c.texts), c.want);

  ApparatoGroups g = GroupDiagnosiByApparato(Branches({"ortopedia", "geriatria"}), {"artrosi", "fragilita'"});
  EXPECT_EQ(g.Groups.at("Osteo-articolari"), std::vector<std::string>{"artrosi"});
  EXPECT_EQ(g.Groups.at("Altre"), std::vector<std::string>{"fragilita'"});
  EXPECT_EQ(g.Order.size(), 19u);
  g = GroupDiagnosiByApparato(Branches({"ortopedia"}), {});
  EXPECT_TRUE(g.Groups.empty() && g.Order.empty());
}

// A group that the order does not name comes after the named ones, such groups by name.
TEST(SpecialitaApparatoDocument, GroupsMissingFromTheOrderComeLastByName) {
  ASSERT_TRUE(testutil::StartWithDocument("branche_apparato.json",
                                          R"({"order": ["Cardiovascolari"], "mapping": {"cardiologia": "Cardiovascolari",
                                              "ortopedia": "Osteo-articolari", "neurologia": "Neurologiche"}})")
                  .has_value());
  EXPECT_EQ(ReorderDiagnosiByApparato(Branches({"ortopedia", "neurologia", "cardiologia", "geriatria"}),
                                      {"artrosi", "ictus", "fa", "fragilita'"}),
            (std::vector<std::string>{"fa", "fragilita'", "ictus", "artrosi"}));
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
