// The anamnesi's pieces and the verbatim cleaning on the demonstration profile: the noise filter
// over every copied section (bytes per second), the timeline in both forms over every condition
// (oldest first), the key-therapy sentence and the surgical-history sentence.
#include <algorithm>

#include <benchmark/benchmark.h>

#include "common/timeutil.h"
#include "demo_folder.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/sections/certificato_decorso.h"

namespace {

using namespace breluna::engine;

void BM_StripVerbatimNoiseDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  std::vector<std::string> sections;
  size_t bytes = 0;
  for (const auto* list : {&profile->DiagnosiVerbatim, &profile->NarrativeVerbatim})
    for (const auto& s : *list) {
      sections.push_back(s.Testo);
      bytes += s.Testo.size();
    }
  for (auto _ : state)
    for (const auto& s : sections) benchmark::DoNotOptimize(stripVerbatimNoise(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["sections"] = static_cast<double>(sections.size());
}
BENCHMARK(BM_StripVerbatimNoiseDemo)->Unit(benchmark::kMicrosecond);

void BM_AnamnesiTimelineDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  const auto entries = conditionTimelineEntries(*profile);
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildAnamnesiTimeline(entries, false, *profile));
    benchmark::DoNotOptimize(buildAnamnesiTimeline(entries, true, *profile));
  }
  state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_AnamnesiTimelineDemo)->Unit(benchmark::kMicrosecond);

void BM_TherapySummaryDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(buildAnamnesiTherapySummary(*profile));
}
BENCHMARK(BM_TherapySummaryDemo)->Unit(benchmark::kMicrosecond);

void BM_SurgicalHistoryDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(extractSurgicalProceduresFromVerbatim("", &*profile));
}
BENCHMARK(BM_SurgicalHistoryDemo)->Unit(benchmark::kMicrosecond);

}  // namespace
