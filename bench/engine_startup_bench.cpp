// The engine's whole start (stage 1 and every wired step of stage 2) with the shipped documents.
// Tracked as the catalogue and the loaders grow.
#include <benchmark/benchmark.h>

#include "app/startup.h"
#include "common/log.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/startup.h"

namespace {

void BM_EngineStartup(benchmark::State& state) {
  breluna::log::SetStderrEnabled(false);
  // The reader and the ICD-9-CM catalogue start first in the program; they are not measured.
  static bool started = breluna::app::RunStartup().has_value();
  if (!started) {
    state.SkipWithError("start-up failed");
    return;
  }
  for (auto _ : state) {
    auto s = breluna::engine::startup::Run();
    if (!s) {
      state.SkipWithError(s.error().message.c_str());
      return;
    }
  }
  state.counters["conditions"] = double(breluna::engine::conditionRules.size());
}
BENCHMARK(BM_EngineStartup)->Unit(benchmark::kMillisecond);

}  // namespace
