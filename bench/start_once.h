// The program's start-up, run once per benchmark process and quietly, for the benchmarks that
// need the engine's tables.
#pragma once
#include <benchmark/benchmark.h>

#include "app/startup.h"
#include "common/log.h"

namespace breluna::bench {

// True once the tables are built; false, with the benchmark marked skipped, when the start fails.
inline bool StartOnce(benchmark::State& state) {
  log::SetStderrEnabled(false);
  static const bool started = app::RunStartup().has_value();
  if (!started) state.SkipWithError("start-up failed");
  return started;
}

}  // namespace breluna::bench
