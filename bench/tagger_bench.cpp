// Tagging the demonstration folder: the documents are read once, then tagged on every iteration;
// the same for the quoting of objective-examination signs (56 patterns over every text).
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/obiettivita_signs.h"

namespace {

void BM_TagDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  for (auto _ : state) {
    for (const auto& d : folder->docs) benchmark::DoNotOptimize(breluna::engine::TagDocument(d));
  }
  state.counters["docs"] = static_cast<double>(folder->docs.size());
  state.counters["per_doc"] = benchmark::Counter(static_cast<double>(folder->docs.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(folder->textBytes) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TagDemoFolder)->Unit(benchmark::kMillisecond);

void BM_ObiettivitaSignsDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  size_t found = 0;
  for (auto _ : state) found = breluna::engine::ExtractObiettivitaSignsVerbatim(folder->docs).size();
  state.counters["signs"] = static_cast<double>(found);
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(folder->textBytes) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ObiettivitaSignsDemoFolder)->Unit(benchmark::kMicrosecond);

}  // namespace
