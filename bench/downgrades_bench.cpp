// The profile builder's first-group in-place passes (historical and surgical downgrades, recent
// pathological laboratory override, chronic states) on the conditions of the demonstration
// profile, and the two whole-text resolvers (exclusion, resolved state) over its joined reports,
// reported per byte of text.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/refine/chronic_states.h"
#include "engine/refine/diagnosis_exclusion.h"
#include "engine/refine/historical_events.h"
#include "engine/refine/recent_lab_active.h"
#include "engine/refine/resolved_temporal.h"

namespace {

using namespace breluna;

void BM_FirstGroupDowngrades(benchmark::State& state) {
  bench::DemoFolder folder;
  auto p = bench::DemoProfile(state, &folder);
  if (!p) return;
  std::map<std::string, engine::ProfiloValore> labs;
  for (const auto& v : p->ValoriLab) labs[v.Nome] = v;
  for (auto _ : state) {
    std::vector<engine::ProfiloCondizione> conds = p->Condizioni;
    engine::applyHistoricalDowngrade(conds, breluna::Now());
    engine::applySurgicalHistoryDowngrade(conds);
    engine::applyRecentLabActiveOverride(conds, labs, breluna::Now());
    engine::applyChronicStates(conds);
    benchmark::DoNotOptimize(conds);
  }
  state.counters["conditions"] = static_cast<double>(p->Condizioni.size());
}
BENCHMARK(BM_FirstGroupDowngrades);

void BM_WholeTextResolvers(benchmark::State& state) {
  bench::DemoFolder folder;
  auto p = bench::DemoProfile(state, &folder);
  if (!p) return;
  engine::ClinicalProfile work = *p;
  work.Documenti = folder.docs;
  for (auto _ : state) {
    state.PauseTiming();
    work.Condizioni = p->Condizioni;
    work.CodiciICD9 = p->CodiciICD9;
    work.FilteredConds.clear();
    state.ResumeTiming();
    engine::ResolveExcludedDiagnoses(work);
    engine::ResolveTemporalResolved(work);
    benchmark::DoNotOptimize(work.Condizioni);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(folder.textBytes));
  state.counters["text_bytes"] = static_cast<double>(folder.textBytes);
}
BENCHMARK(BM_WholeTextResolvers);

}  // namespace
