// The composer's template input on the demonstration profile and on a profile of 200 catalogue
// conditions (each with its code, label and gravity, dated over twenty years), with the
// demonstration's values, therapies and scores.
#include <benchmark/benchmark.h>

#include "compose/template_input.h"
#include "demo_folder.h"
#include "many_conditions.h"

namespace {

using namespace breluna;

void BM_TemplateInputDemo(benchmark::State& state) {
  auto profile = bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(compose::buildTemplateInput(*profile, true));
  state.counters["conditions"] = static_cast<double>(profile->Condizioni.size());
}
BENCHMARK(BM_TemplateInputDemo)->Unit(benchmark::kMicrosecond);

void BM_TemplateInput200Conditions(benchmark::State& state) {
  auto demo = bench::DemoProfile(state);
  if (!demo) return;
  const engine::ClinicalProfile p = bench::TwoHundredConditions(*demo);
  for (auto _ : state) benchmark::DoNotOptimize(compose::buildTemplateInput(p, true));
  state.counters["conditions"] = static_cast<double>(p.Condizioni.size());
}
BENCHMARK(BM_TemplateInput200Conditions)->Unit(benchmark::kMillisecond);

}  // namespace
