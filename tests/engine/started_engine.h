// A fixture for engine tests whose rules read the date: the engine is started once per suite and
// the clock reads 15 June 2026 (local midnight) during each test, so ages and the fiscal code's
// century rule give fixed results.
#pragma once
#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::testutil {

class StartedEngineIn2026 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(engine::startup::Run().has_value()); }
  ScopedClock clock_{*MakeDate(2026, 6, 15)};
};

}  // namespace breluna::testutil
