// The pieces of the decorso on the demonstration profile: every condition's detail (one shared
// reported set, as the decorso keeps it), the functional-status paragraph and the prognosis.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/sections/condition_score_map.h"
#include "engine/sections/functional_status.h"
#include "engine/sections/prognosi.h"

namespace {

using namespace breluna::engine;

void BM_ConditionDetailsDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  std::map<std::string, std::string> labs;
  for (const auto& v : profile->ValoriLab)
    if (!v.Sospetto) labs[v.Nome] = v.Valore;
  for (auto _ : state) {
    const TrendQualifier trend = trendQualifierOf(profile->LabSeries);
    std::map<std::string, bool> reported;
    for (const auto& c : profile->Condizioni)
      benchmark::DoNotOptimize(
          buildConditionDetail(c.Nome, profile->ScoreClinici, labs, reported, trend, profile->CardiacPhenotype));
  }
  state.counters["conditions"] = static_cast<double>(profile->Condizioni.size());
}
BENCHMARK(BM_ConditionDetailsDemo)->Unit(benchmark::kMicrosecond);

void BM_FunctionalStatusDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(assessFunctionalStatus(*profile));
}
BENCHMARK(BM_FunctionalStatusDemo)->Unit(benchmark::kMicrosecond);

void BM_PrognosiDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(BuildPrognosiText(*profile));
}
BENCHMARK(BM_PrognosiDemo)->Unit(benchmark::kMicrosecond);

}  // namespace
