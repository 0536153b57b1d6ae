// The engine started once for the benchmarks that need its tables, with the log kept off the
// terminal: `if (!breluna::bench::EngineStarted()) return state.SkipWithError("start-up failed");`
#pragma once
#include "app/startup.h"
#include "common/log.h"

namespace breluna::bench {

inline bool EngineStarted() {
  log::SetStderrEnabled(false);
  static bool started = app::RunStartup().has_value();
  return started;
}

}  // namespace breluna::bench
