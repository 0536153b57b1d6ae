// A fixture for engine tests: the engine is started once per suite. The engine never reads the
// clock; tests whose rules read the date pass kToday (15 June 2026, engine/analysis_now.h) or a
// day of their own, so ages and the fiscal code's century rule give fixed results.
#pragma once
#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/analysis_now.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::testutil {

class StartedEngineIn2026 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(engine::startup::Run().has_value()); }
};

}  // namespace breluna::testutil
