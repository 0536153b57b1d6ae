// The physical-examination miner and the cardinal-finding check on the finished profile of the
// demonstration folder (documents attached), per call and per KB of document text. Both rebuild
// their lists from the documents on every call, so repeating them measures a whole run.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/scores/cardine_check.h"
#include "engine/sections/esame_obiettivo.h"

namespace {

using namespace breluna;

template <void (*Pass)(engine::ClinicalProfile&)>
void BM_ExaminationPass(benchmark::State& state) {
  auto profile = bench::DemoProfile(state);
  if (!profile) return;
  engine::ClinicalProfile work = *profile;
  size_t bytes = 0;
  for (const auto& d : work.Documenti) bytes += d.Testo.size();
  for (auto _ : state) {
    Pass(work);
    benchmark::DoNotOptimize(work);
  }
  state.counters["text_kb"] = static_cast<double>(bytes) / 1024.0;
  state.counters["per_kb"] = benchmark::Counter(static_cast<double>(bytes) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExaminationPass<engine::CollectEsameObiettivo>)->Name("BM_CollectEsameObiettivo")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExaminationPass<engine::ApplyCardineCheck>)->Name("BM_ApplyCardineCheck")->Unit(benchmark::kMicrosecond);

}  // namespace
