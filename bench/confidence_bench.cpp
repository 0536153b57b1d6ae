// The condition confidence pass over the conditions of the demonstration profile.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/refine/confidence.h"

namespace {

using namespace breluna;

void BM_ConfidencePass(benchmark::State& state) {
  auto profile = bench::DemoProfile(state);
  if (!profile) return;
  std::vector<engine::ProfiloCondizione> conds = profile->Condizioni;
  size_t derivations = 0;
  for (const auto& c : conds) derivations += c.Derivazioni.size();
  for (auto _ : state) {
    engine::applyConfidenceToProfile(conds);
    benchmark::DoNotOptimize(conds.data());
  }
  state.counters["conditions"] = static_cast<double>(conds.size());
  state.counters["derivations"] = static_cast<double>(derivations);
}
BENCHMARK(BM_ConfidencePass);

}  // namespace
