#include "engine/tagging/extract_analisi.h"

#include <gtest/gtest.h>

#include "engine/knowledge/startup.h"

namespace breluna::engine {
namespace {

TEST(SembraUnitaLab, TellsUnitsFromResultsAndRanges) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    std::string cell;
    bool want;
  };
  Case cases[] = {
      {"mg/dL", true},      {"x10^3/uL", true}, {"µmol/L", true},  {"%", false},  // no letter
      {"", false},          {"negativo", false}, {"3.5", false},   {"10E3", false},
      {"mg - dl", false},   {"ml/min/1.73m2", false},  // more than 12 characters
      {"U/L", true},        {"fL", true},
  };
  for (const auto& c : cases) EXPECT_EQ(sembraUnitaLab(c.cell), c.want) << c.cell;
}

}  // namespace
}  // namespace breluna::engine
