#include "engine/tagging/condition_prefix_index.h"

#include <gtest/gtest.h>

#include "engine/knowledge/conditions.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

TEST(ConditionPrefixIndex, OneConditionPerCategory) {
  std::map<std::string, std::string> codes = {
      {"250", "diabete"},       {"250.00", "diabete"},   {"250.01", "diabete"},  // one owner
      {"428.0", "scompenso"},   {"428.1", "edema_polmonare"},                    // shared: no entry
      {"40", "due_caratteri"},  {"401.9", ""},                                   // ignored
      {"V45.81", "bypass"},
  };
  std::map<std::string, std::string> want = {{"250", "diabete"}, {"V45", "bypass"}};
  EXPECT_EQ(buildCondNamePerPrefisso(codes), want);

  ASSERT_TRUE(startup::Run().has_value());
  const auto& idx = condNamePerPrefisso();
  EXPECT_EQ(idx, buildCondNamePerPrefisso(codeToCondition));
  EXPECT_FALSE(idx.empty());
  EXPECT_EQ(&idx, &condNamePerPrefisso());  // built once
}

}  // namespace
}  // namespace breluna::engine
