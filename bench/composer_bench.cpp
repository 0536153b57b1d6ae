// The certificate texts: each composer entry point, and the whole texts step of an analysis, on
// the demonstration profile and on a profile of 200 catalogue conditions.
#include <benchmark/benchmark.h>

#include "analysis/text_generation.h"
#include "compose/composer.h"
#include "compose/old_format.h"
#include "demo_folder.h"
#include "many_conditions.h"

namespace {

using namespace breluna;

using EntryPoint = Result<std::string> (*)(const engine::ClinicalProfile&);

void Section(benchmark::State& state, EntryPoint fn, bool large) {
  auto demo = bench::DemoProfile(state);
  if (!demo) return;
  const engine::ClinicalProfile p = large ? bench::TwoHundredConditions(*demo) : *demo;
  for (auto _ : state) benchmark::DoNotOptimize(fn(p));
  state.counters["conditions"] = static_cast<double>(p.Condizioni.size());
}

void TextsStep(benchmark::State& state, bool large) {
  auto demo = bench::DemoProfile(state);
  if (!demo) return;
  const engine::ClinicalProfile base = large ? bench::TwoHundredConditions(*demo) : *demo;
  for (auto _ : state) {
    state.PauseTiming();
    engine::ClinicalProfile p = base;
    std::vector<std::string> warnings;
    state.ResumeTiming();
    benchmark::DoNotOptimize(analysis::ComposeCertificateTexts(&p, true, warnings, nullptr));
  }
  state.counters["conditions"] = static_cast<double>(base.Condizioni.size());
}

BENCHMARK_CAPTURE(Section, AnamnesiDemo, compose::ComposeAnamnesiV2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, Anamnesi200, compose::ComposeAnamnesiV2, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, AnamnesiVecchioDemo, compose::ComposeAnamnesiVecchioV2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, AnamnesiVecchio200, compose::ComposeAnamnesiVecchioV2, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, DiagnosiDemo, compose::ComposeDiagnosiV2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, Diagnosi200, compose::ComposeDiagnosiV2, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, DecorsoDemo, compose::ComposeDecorsoV2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, Decorso200, compose::ComposeDecorsoV2, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, ObiettivitaDemo, compose::ComposeObiettivitaV2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, Obiettivita200, compose::ComposeObiettivitaV2, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, TerapiaDemo, compose::ComposeTerapiaV2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Section, Terapia200, compose::ComposeTerapiaV2, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TextsStep, Demo, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TextsStep, TwoHundred, true)->Unit(benchmark::kMillisecond);

}  // namespace
