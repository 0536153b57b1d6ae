// The anamnesi's pieces and the verbatim cleaning on the demonstration profile: the noise filter
// over every copied section (bytes per second), the timeline in both forms over every condition
// (oldest first), the key-therapy sentence and the surgical-history sentence. The whole
// rule-based anamnesi on the demonstration profile and on 200 catalogue conditions, each with a
// label of its own, so that every one of them is compared with the entries taken before it.
#include <algorithm>

#include <benchmark/benchmark.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "demo_folder.h"
#include "engine/knowledge/conditions.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/sections/certificato_decorso.h"
#include "start_once.h"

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

void RunFallbackAnamnesi(benchmark::State& state, const ClinicalProfile& p) {
  std::string text;
  for (auto _ : state) {
    text = GenerateFallbackAnamnesi(p);
    benchmark::DoNotOptimize(text);
  }
  state.counters["conditions"] = static_cast<double>(p.Condizioni.size());
  state.counters["characters"] = static_cast<double>(breluna::text::RuneCount(text));
}

void BM_FallbackAnamnesiDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  RunFallbackAnamnesi(state, *profile);
}
BENCHMARK(BM_FallbackAnamnesiDemo)->Unit(benchmark::kMicrosecond);

// 200 conditions named after the catalogue's weighed conditions, one in three undated, with the
// therapies the timeline links or lists.
ClinicalProfile TwoHundredConditions() {
  ClinicalProfile p;
  auto name = conditionGravity.begin();
  for (int i = 0; i < 200; ++i, ++name) {
    if (name == conditionGravity.end()) name = conditionGravity.begin();
    ProfiloCondizione c{.Nome = name->first,
                        .Label = breluna::Sprintf("%s sede %d", breluna::text::ReplaceAll(name->first, "_", " "), i),
                        .Gravity = name->second};
    if (i % 3 != 0) c.DataPrimaDiagnosi = *breluna::MakeDate(1980 + i % 45, 1 + i % 12, 1 + i % 28);
    p.Condizioni.push_back(std::move(c));
  }
  for (const char* t : {"anticoagulante", "insulina", "statina", "diuretico", "dialisi", "ossigenoterapia"})
    p.Terapie.push_back({.Nome = t});
  return p;
}

void BM_FallbackAnamnesi200(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  RunFallbackAnamnesi(state, TwoHundredConditions());
}
BENCHMARK(BM_FallbackAnamnesi200)->Unit(benchmark::kMicrosecond);

}  // namespace
