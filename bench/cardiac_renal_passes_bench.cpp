// The ejection-fraction, kidney-stage and infarction-subtype passes on the finished profile of
// the demonstration folder (documents attached), per call and per document. The passes settle
// after one run, so repeating them on the same profile measures their steady reading cost.
#include <benchmark/benchmark.h>

#include "engine/tagging/record.h"
#include "demo_folder.h"
#include "engine/refine/fe_recency_resolver.h"
#include "engine/refine/ima_subtype.h"
#include "engine/refine/irc_kdigo_override.h"

namespace {

using namespace breluna;

void BM_CardiacRenalPasses(benchmark::State& state) {
  auto profile = bench::DemoProfile(state);
  if (!profile) return;
  engine::ClinicalProfile work = *profile;
  const auto referti = engine::BuildRecord(work.Documenti, {});
  for (auto _ : state) {
    engine::ApplyKDIGOToIRCLabel(&work);
    engine::ApplyIMASubtypeToLabel(&work, referti);
    engine::ResolveCardiacFE(&work);
    benchmark::DoNotOptimize(work);
  }
  state.counters["docs"] = static_cast<double>(work.Documenti.size());
  state.counters["per_doc"] = benchmark::Counter(static_cast<double>(work.Documenti.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CardiacRenalPasses)->Unit(benchmark::kMicrosecond);

}  // namespace
