// The engine started once for the benchmarks that call its passes directly, with the log quiet.
#pragma once
#include "app/startup.h"
#include "common/log.h"

namespace breluna::bench {

// True once the start-up succeeded; the benchmark skips itself otherwise.
inline bool EngineStarted() {
  log::SetStderrEnabled(false);
  static bool started = app::RunStartup().has_value();
  return started;
}

}  // namespace breluna::bench
