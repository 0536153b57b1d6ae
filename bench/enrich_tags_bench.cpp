// Type-specific enrichment over the demonstration folder: every document read once, then
// EnrichTagsFromDoc (the reader tests, the readers that accept the text, the habits and the
// stamping) run on each on every iteration; per document and per KB of text.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/tagging/enrich_tags.h"

namespace {

void BM_EnrichDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  size_t tags = 0;
  for (auto _ : state) {
    tags = 0;
    for (const auto& d : folder->docs) {
      auto t = breluna::engine::EnrichTagsFromDoc(d);
      tags += t.size();
      benchmark::DoNotOptimize(t);
    }
  }
  state.counters["docs"] = static_cast<double>(folder->docs.size());
  state.counters["tags"] = static_cast<double>(tags);
  state.counters["per_doc"] = benchmark::Counter(static_cast<double>(folder->docs.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(folder->textBytes) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EnrichDemoFolder)->Unit(benchmark::kMillisecond);

}  // namespace
