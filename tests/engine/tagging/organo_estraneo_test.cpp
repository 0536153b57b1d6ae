#include "engine/tagging/organo_estraneo.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

TEST(OrganoEstraneoTest, ForeignOrgans) {
  ASSERT_TRUE(loadOrganoEstraneo().has_value());
  struct Case {
    std::string cond, text, kw;
    bool want;
  } cases[] = {
      {"emiparesi", "emiparesi laringea", "emiparesi", true},
      {"amputazione", "amputazione della gamba dopo lobectomia", "amputazione", false},
      {"amputazione", "amputazione di buona parte dei principali bronchi", "amputazione", true},
      {"amputazione", "amputazione di buona parte dei principali e secondari bronchi", "amputazione", false},
      {"diabete_tipo2", "diabete laringeo", "diabete", false},
      {"Emiparesi", "emiparesi", "emiparesi", false},  // keyword ends the text
  };
  for (const auto& c : cases)
    EXPECT_EQ(organoEstraneo(c.cond, c.text, c.text.find(c.kw), c.kw.size()), c.want) << c.text;
}

}  // namespace
}  // namespace breluna::engine
